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

/// Whether Qt may end up on X11, by the rule Qt picks its platform with: some entry of the
/// QT_QPA_PLATFORM list ("wayland;xcb", each entry's name before any ':' and its case ignored) is
/// xcb, since each entry before it may fail; left to choose, where an X display answers.
bool MayRunOnXcb();

/// Where Qt is to run on X11, waits until the X display answers or fails, on a connection of
/// its own that Qt does not wait in: start-up that hangs on a display that accepts and never
/// answers hangs here, in the program's own call, not inside Qt.
void AwaitXDisplay();

/// The command line Qt is given: the program's name alone. Qt keeps referring to it for as long
/// as its application object lives, so it is held where it cannot move, by whoever holds that.
class TArguments {
public:
    explicit TArguments(const QByteArray& ProgramName);
    TArguments(const TArguments&) = delete;
    TArguments& operator=(const TArguments&) = delete;
    TArguments(TArguments&&) = delete;
    TArguments& operator=(TArguments&&) = delete;

    const QByteArray& ProgramName() const { return FName; }

private:
    friend std::unique_ptr<QGuiApplication> MakeApplication(TArguments& Arguments);
    QByteArray FName;
    int FArgc = 1;
    char* FArgv[2];
};

/// Makes the Qt application object on Arguments, which must outlive it. When Qt cannot open its
/// display, prints one line that names the display and ends the program with status 1, instead
/// of Qt's abort.
std::unique_ptr<QGuiApplication> MakeApplication(TArguments& Arguments);

} // namespace PlatformStart
