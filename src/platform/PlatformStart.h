#pragma once

#include <QByteArray>

#include <memory>

class QGuiApplication;

/// Starting Qt on the user's display.
namespace PlatformStart {

/// Chooses the window system when the user has not (QT_QPA_PLATFORM unset): X11 whenever an X
/// display answers, which in a Wayland session is Xwayland, where a window may be placed where
/// it was left. Without an X display Qt chooses as it would.
void ChoosePlatform();

/// Where Qt is to run on X11, waits until the X display answers or fails, on a connection of
/// its own that Qt does not wait in: start-up that hangs on a display that accepts and never
/// answers hangs here, in the program's own call, not inside Qt.
void AwaitXDisplay();

/// Makes the Qt application object for ProgramName. When Qt cannot open its display, prints one
/// line that names the display and ends the program with status 1, instead of Qt's abort.
std::unique_ptr<QGuiApplication> MakeApplication(const QByteArray& ProgramName);

} // namespace PlatformStart
