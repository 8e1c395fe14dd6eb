#include "platform/PlatformSession.h"

#include "platform/AccessibilityAddress.h"
#include "platform/ScaleFactors.h"
#include "platform/SessionBus.h"
#include "platform/SharedMemory.h"
#include "platform/TerminationSignals.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>

namespace {

/// Every image in Folder as one icon of several sizes; X11 gets each size in _NET_WM_ICON.
QIcon IconOfFolder(const QString& Folder)
{
    QIcon Icon;
    const QDir Images(Folder);
    for (const QString& Name : Images.entryList(QDir::Files))
        Icon.addFile(Images.filePath(Name));
    return Icon;
}

} // namespace

TPlatformSession::TPrepared::TPrepared(const TIdentity& Identity)
{
    QGuiApplication::setDesktopFileName(Identity.DesktopFileName);
    // An idle program should wake only for its own timers. Qt's own event dispatcher costs less
    // per wake-up than GLib's; shared-memory images, which wake the program again with the
    // server's completion event, are kept only for a window large enough to gain from them.
    qputenv("QT_NO_GLIB", "1");
    // Before the choice below reads the factor, and before Qt does.
    ScaleFactors::RefuseUnusable(Identity.ProgramName.toLocal8Bit());
    SharedMemory::ChooseFor(Identity.OpeningSize);
    // A signal while Qt starts still ends the program as one while it runs does.
    TerminationSignals::Catch();
    {
        // Here start-up waits on the display in calls of its own, where a display that never
        // answers would hold it for good: a signal ends the program at once. Qt, next, then
        // connects to a display that has just answered.
        const TerminationSignals::TEndAtOnce WaitingOnDisplay;
        PlatformStart::ChoosePlatform();
        PlatformStart::AwaitXDisplay();
        SessionBus::UseExistingOnly();
        AccessibilityAddress::Pin(Identity.ProgramName.toLocal8Bit());
    }
    FormAccessibility::SetApplicationName(Identity.DisplayName);
}

TPlatformSession::TPlatformSession(const TIdentity& Identity)
    : FPrepared(Identity)
    , FArguments(Identity.ProgramName.toLocal8Bit())
    , FApp(PlatformStart::MakeApplication(FArguments))
    , FLostDisplay(*FApp, FArguments.ProgramName())
    , FAfterFirstPaint(*FApp)
{
    TerminationSignals::QuitOn(*FApp);
    // Decoding the icon's images and sending them, half a megabyte, to the window's property
    // (which the window manager reads as it frames the window) would hold up the first paint
    // by milliseconds: the icon follows the paint. Qt gives it to every window it has.
    if (!Identity.IconFolder.isEmpty())
        FAfterFirstPaint.Add([Folder = Identity.IconFolder] { QGuiApplication::setWindowIcon(IconOfFolder(Folder)); });
}

// The members undo what they did, last made first: work still left for after the first paint
// is dropped, the lost display is no longer watched, the
// font engine and the frame watch go while Qt still runs, then Qt's application object, then
// the accessibility interfaces it used.
TPlatformSession::~TPlatformSession() = default;
