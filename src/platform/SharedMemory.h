#pragma once

#include <QByteArray>
#include <QSize>

/// Whether Qt sends the window's pixels to the X server through shared memory (MIT-SHM) or
/// down the socket. Qt reads the choice once, when its application object starts.
///
/// Down the socket, a repaint is one request and nothing comes back; through shared memory the
/// server answers each one with a completion event, one more wake-up per repaint, but the
/// pixels are not copied through the socket. A clock repaints little more than its second
/// hand's box, which grows with the dial, and the dial with the window's smaller side: a small
/// window is cheaper down the socket, a large one through shared memory (bench/README.md has
/// the measurement).
namespace SharedMemory {

/// The smaller side, in device pixels, from which a window is cheaper through shared memory.
inline constexpr int MinSide = 800;

/// The scale the window will have as far as it is known before Qt starts: QT_SCALE_FACTOR,
/// ScaleFactor as given, when it is a positive number; 1 otherwise.
qreal KnownScale(const QByteArray& ScaleFactor);

/// Whether shared memory pays for a window of LogicalSize at Scale; never for an empty size.
bool Pays(QSize LogicalSize, qreal Scale);

/// Before Qt's application object exists: turns shared memory off (QT_XCB_NO_MITSHM) unless it
/// pays for a window that opens at LogicalSize (empty when unknown) at the scale known from
/// the environment. A QT_XCB_NO_MITSHM that the user set is left as it is.
///
/// The choice holds for the whole run: Qt never reads it again, so a window later resized
/// across the threshold keeps the way it started with.
void ChooseFor(QSize LogicalSize);

/// Whether the user turned shared memory off (QT_XCB_NO_MITSHM set before ChooseFor): then
/// nothing of the program's own goes through it either.
bool UserRefused();

} // namespace SharedMemory
