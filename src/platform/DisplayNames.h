#pragma once

#include <QByteArray>
#include <QString>

/// Displays named as a user knows them, for the one line the program prints when it cannot
/// open its display or loses it.
namespace DisplayNames {

/// Text taken from the environment, made safe for one line on a terminal: each control
/// character is written as an escape ("\n", "\t", "\x1b", "\u0085") and a backslash as "\\".
QString Printable(const QString& Text);

/// "the X display ":0"", from DISPLAY.
QString XDisplay();

/// "the Wayland display "wayland-0"", from WAYLAND_DISPLAY or the name Wayland falls back to.
QString WaylandDisplay();

/// "Program: What" and a newline, as the bytes one write to stderr takes.
QByteArray FailureLine(const QByteArray& Program, const QString& What);

} // namespace DisplayNames
