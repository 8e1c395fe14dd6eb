#pragma once

#include <QByteArray>
#include <QtGlobal>

/// The scale factors the user gives Qt: QT_SCALE_FACTOR, and QT_SCREEN_SCALE_FACTORS for each
/// screen ("1.5;2" in screen order, or "HDMI-1=1.5;DP-2=2" by name).
///
/// Qt 6.4 takes any number there: at 0, a NaN, an infinity, or a factor so large or small that
/// the window's size in device pixels is out of reach, it shows no window and says nothing,
/// and at a negative factor it shows a window of a pixel whose size it would then save. A factor
/// outside the range below is not used at all.
namespace ScaleFactors {

/// The factors taken: from half to ten times the size. Below half, a window manager's frame
/// (of a fixed size in device pixels) soon outgrows the window within it, and the size saved grows.
inline constexpr qreal Smallest = 0.5;
inline constexpr qreal Largest = 10;

/// Whether Text, as Qt reads a factor, is a finite number from Smallest to Largest.
bool Usable(const QByteArray& Text);

/// Whether every entry of a QT_SCREEN_SCALE_FACTORS list is, named or not. Empty entries, which
/// Qt passes over, count as none.
bool UsableList(const QByteArray& List);

/// Before Qt starts: each of the two variables whose value is not usable is unset, so that Qt
/// runs as if it were not there, and named with its value in one line on stderr from
/// ProgramName.
void RefuseUnusable(const QByteArray& ProgramName);

} // namespace ScaleFactors
