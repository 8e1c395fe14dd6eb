#pragma once

#include "platform/Placing.h"

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWindow>

#include <functional>


/// The frame negotiation of one top-level window: where its outer frame is, in logical pixels,
/// and how the window system is asked to put it somewhere.
///
/// It decides the device rectangle (each bound through one screen, the client on Qt's size
/// steps), learns the frame extents (asked for before the window is shown, watched after),
/// keeps the placing state (where a compositor placed the window, told from a later move),
/// brings a frame out of reach onto a screen, and holds what differs between window systems:
/// on X11 the window system says where the window is; elsewhere the bounds read back are the
/// ones set. The form that owns it keeps its bounds and events and asks it.
class TWindowFrame {
public:
    /// The outer bounds now, and whether their position is the one last asked for rather than
    /// where the window system shows the window (a compositor that placed it elsewhere).
    struct TBounds {
        QRect Rect;
        bool AtAskedPosition = false;
    };

    /// Negotiates for Window, whose native window exists; Resized runs whenever the client size
    /// changes by the frame's doing (an assignment, a frame that turned out other than expected).
    TWindowFrame(QWindow& Window, std::function<void()> Resized);
    ~TWindowFrame();
    TWindowFrame(const TWindowFrame&) = delete;
    TWindowFrame& operator=(const TWindowFrame&) = delete;

    /// The outer bounds now: the window system's, read once, while the window is shown on X11.
    TBounds Read() const;
    /// Sets the outer bounds; Before is what Read() says now.
    void Apply(qint64 X, qint64 Y, qint64 W, qint64 H, const TBounds& Before);
    void Apply(qint64 X, qint64 Y, qint64 W, qint64 H) { Apply(X, Y, W, H, Read()); }
    /// The frame around the client in logical pixels.
    QMargins LogicalMargins() const;
    /// The client size, in logical pixels, last reported through Resized.
    QSize Client() const { return FClient; }

    /// Shows the window at its bounds.
    void Show();
    /// The window system gave the client this size; whether that is a change.
    bool ClientResized(QSize Client);
    /// The window system moved the window.
    void Moved();
    /// The window shows on the screen.
    void Exposed();

private:
    QRect Intended() const;
    void ApplyDevice(const QRect& Logical);
    void ApplyDevice(const QRect& Logical, const QRect& Before);
    void BringWithinReach();
    void FrameChanged();
    bool Answered(bool FromManager);
    /// Qt's frame drawn around the client where the window system draws none.
    void DrawnFrameChanged();

    QWindow* FWindow;
    WId FWindowId = 0;  // the native window, made at the start
    std::function<void()> FResized;
    QRect FOuter;       // the intended outer frame while the window is not shown
    QPoint FPosition;   // the outer frame's position as last asked for, before X11's limits
    // The frame around the client area, known or estimated: in the window system's pixels on
    // X11, in logical pixels elsewhere (where Qt draws it, or nobody).
    QMargins FMargins;
    QSize FClient;      // the client size last reported through FResized
    QRect FAskedClient; // on X11, the client area last asked for, in the window system's pixels
    QSize FCutFrom{-1, -1}; // on X11, the outer side asked for where the client was cut, else -1
    // Whether the window system placed the window where asked (through Xwayland).
    Placing::TPlacing FPlacing;
    bool FAnswered = false;         // the compositor has given its first answer after the map
    bool FPlacementPending = true;  // the intended frame is still to be confirmed after mapping
    bool FExposed = false;          // the window has shown on the screen
};
