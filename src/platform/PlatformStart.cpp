#include "platform/PlatformStart.h"

#include "platform/DisplayNames.h"
#include "platform/Wayland.h"
#include "platform/XcbHandles.h"

#include <QGuiApplication>
#include <QString>

#include <cstdio>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

bool EnvSet(const char* Name)
{
    return !qEnvironmentVariableIsEmpty(Name);
}

bool XDisplayAnswers()
{
    // Asked once: the answer does not change while the program starts.
    static const bool Answers = TXcbConnection().Connected();
    return Answers;
}

using DisplayNames::WaylandDisplay;
using DisplayNames::XDisplay;

/// The display Qt was to open, as a user would name it.
QString DisplayDescription()
{
    const QString Platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (Platform.startsWith(QLatin1String("wayland")))
        return WaylandDisplay();
    if (Platform.startsWith(QLatin1String("xcb")))
        return EnvSet("DISPLAY") ? XDisplay() : QStringLiteral("a display: DISPLAY is not set");
    if (!Platform.isEmpty())
        return QStringLiteral("the display of Qt's \"%1\" platform").arg(DisplayNames::Printable(Platform));
    // Left to choose, Qt tries Wayland first in a Wayland session, then X11.
    const bool WaylandSession = Wayland::SessionOffered();
    if (WaylandSession && EnvSet("DISPLAY"))
        return WaylandDisplay() + QStringLiteral(" nor ") + XDisplay();
    if (WaylandSession)
        return WaylandDisplay();
    return EnvSet("DISPLAY") ? XDisplay() : QStringLiteral("a display: neither DISPLAY nor WAYLAND_DISPLAY is set");
}

struct THeldMessage {
    QtMsgType Type;
    QByteArray Category;
    QString Text;
};

struct TStartState {
    QByteArray ProgramName;
    // Qt's own threads may log while the application object is being made.
    std::mutex Lock;
    std::vector<THeldMessage> Held;
};

TStartState& State()
{
    static TStartState S;
    return S;
}

/// While Qt starts, its messages are held back: if it cannot start, the user gets one line that
/// says why instead of Qt's advice to reinstall; if it starts, they are passed on as they came.
void HoldMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    TStartState& S = State();
    const std::lock_guard<std::mutex> Guard(S.Lock);
    if (Type != QtFatalMsg) {
        S.Held.push_back({Type, QByteArray(Context.category ? Context.category : ""), Message});
        return;
    }
    // Qt says why before it gives up: the display did not answer, or its platform plugin could
    // not be loaded at all.
    bool Unreachable = false;
    for (const THeldMessage& Held : S.Held) {
        for (const char* Sign : {"could not connect to display", "Failed to create wl_display", "cannot open display"})
            Unreachable = Unreachable || Held.Text.contains(QLatin1String(Sign), Qt::CaseInsensitive);
    }
    const QString What = Unreachable || !EnvSet("DISPLAY") ? QStringLiteral("cannot open ") : QStringLiteral("Qt cannot start on ");
    const QByteArray Line = DisplayNames::FailureLine(S.ProgramName, What + DisplayDescription());
    [[maybe_unused]] const auto Written = ::write(STDERR_FILENO, Line.constData(), static_cast<size_t>(Line.size()));
    // Nothing of the program has run yet, so there is nothing to save or free.
    ::_exit(1);
}

} // namespace

namespace PlatformStart {

void ChoosePlatform()
{
    if (EnvSet("QT_QPA_PLATFORM") || !EnvSet("DISPLAY"))
        return;
    // Only a Wayland session offers another choice; asking the X server costs a connection.
    if (Wayland::SessionOffered() && !XDisplayAnswers())
        return;
    qputenv("QT_QPA_PLATFORM", "xcb");
}

bool MayRunOnXcb()
{
    const QByteArray Platforms = qgetenv("QT_QPA_PLATFORM");
    if (Platforms.isEmpty())
        return EnvSet("DISPLAY") && XDisplayAnswers();
    // As Qt splits the list and takes a plugin's name, skipping empty parts.
    for (const QByteArray& Entry : Platforms.split(';')) {
        for (const QByteArray& Part : Entry.split(':')) {
            if (Part.isEmpty())
                continue;
            if (Part.toLower() == "xcb")
                return true;
            break;
        }
    }
    return false;
}

void AwaitXDisplay()
{
    if (EnvSet("DISPLAY") && qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("xcb")))
        XDisplayAnswers();
}

TArguments::TArguments(const QByteArray& ProgramName)
    : FName(ProgramName)
    , FArgv{FName.data(), nullptr}
{
}

std::unique_ptr<QGuiApplication> MakeApplication(TArguments& Arguments)
{
    TStartState& S = State();
    S.ProgramName = Arguments.FName;
    const QtMessageHandler Previous = qInstallMessageHandler(HoldMessage);
    // Qt gets no command-line arguments: the program takes none, and none may change how it runs.
    auto App = std::make_unique<QGuiApplication>(Arguments.FArgc, Arguments.FArgv);
    qInstallMessageHandler(Previous);
    const std::lock_guard<std::mutex> Guard(S.Lock);
    for (const THeldMessage& Held : S.Held) {
        const QMessageLogContext Context(nullptr, 0, nullptr, Held.Category.isEmpty() ? nullptr : Held.Category.constData());
        qt_message_output(Held.Type, Context, Held.Text);
    }
    S.Held.clear();
    return App;
}

} // namespace PlatformStart
