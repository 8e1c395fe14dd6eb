#include "platform/LostDisplay.h"

#include "platform/DisplayNames.h"
#include "platform/Wayland.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <atomic>
#include <unistd.h>

namespace {

struct TWatchState {
    QByteArray Line;
    xcb_connection_t* Connection = nullptr;
    bool Wayland = false;
    QtMessageHandler Previous = nullptr;
};

// Set before the handler is installed and cleared after it is removed; the handler may run on
// any of Qt's threads.
TWatchState State;
std::atomic<bool> Watching = false;
std::atomic<bool> Ending = false;

bool DisplayLost(const QString& Message)
{
    // Qt says so before it ends the program: on X11 once it finds the connection in error, on
    // Wayland in words only.
    if (State.Connection)
        return xcb_connection_has_error(State.Connection) != 0;
    return State.Wayland && Message.startsWith(QLatin1String("The Wayland connection"));
}

void OnMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    if (Watching.load() && DisplayLost(Message)) {
        // More than one of Qt's threads may find the loss; one says so and ends the program.
        if (Ending.exchange(true)) {
            for (;;)
                ::pause();
        }
        [[maybe_unused]] const auto Written = ::write(STDERR_FILENO, State.Line.constData(), static_cast<size_t>(State.Line.size()));
        // Nothing is saved: only the user's close does that. Nothing is torn down either: the
        // event loop is still on the stack, and without a display there is nothing to tidy.
        ::_exit(1);
    }
    State.Previous(Type, Context, Message);
}

} // namespace

namespace LostDisplay {

void Watch(QGuiApplication& App, const QByteArray& ProgramName)
{
    State.Connection = nullptr;
    State.Wayland = false;
    QString Display;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto* X11 = App.nativeInterface<QNativeInterface::QX11Application>())
            State.Connection = X11->connection();
        Display = DisplayNames::XDisplay();
    } else if (Wayland::Native()) {
        State.Wayland = true;
        Display = DisplayNames::WaylandDisplay();
    } else {
        return;
    }
    State.Line = DisplayNames::FailureLine(ProgramName, QStringLiteral("lost ") + Display);
    State.Previous = qInstallMessageHandler(OnMessage);
    Watching = true;
}

void Unwatch()
{
    if (!Watching.exchange(false))
        return;
    qInstallMessageHandler(State.Previous);
    State.Connection = nullptr;
}

} // namespace LostDisplay
