#pragma once

#include <QByteArray>

class QGuiApplication;

/// The display going away under the running program (the X server ended at logout or with an
/// ssh -X session, the Wayland compositor gone) ends it at once: one line on stderr that names
/// the display, status 1, nothing saved. Qt's xcb plugin would call exit() from inside the event
/// loop instead, and exit's handlers would tear Qt down under its own running loop.
namespace LostDisplay {

/// From now on, until Unwatch, the loss of App's display ends the program.
void Watch(QGuiApplication& App, const QByteArray& ProgramName);

/// Stops watching; before App is destroyed.
void Unwatch();

/// Watches while it exists.
class TWatch {
public:
    TWatch(QGuiApplication& App, const QByteArray& ProgramName) { Watch(App, ProgramName); }
    ~TWatch() { Unwatch(); }
    TWatch(const TWatch&) = delete;
    TWatch& operator=(const TWatch&) = delete;
};

} // namespace LostDisplay
