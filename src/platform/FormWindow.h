#pragma once

#include <QBackingStore>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QWindow>

#include <memory>
#include <vector>

class QPainter;
class TX11Present;

/// Rect, in logical pixels, taken outwards to whole device pixels at Ratio: at a fractional
/// scale a pixel more, which the image already holds as shown.
inline QRect DevicePixels(const QRectF& Rect, qreal Ratio)
{
    return QRectF(Rect.x() * Ratio, Rect.y() * Ratio, Rect.width() * Ratio, Rect.height() * Ratio).toAlignedRect();
}

/// What a native window asks of the form it shows.
class TWindowClient {
public:
    /// The window system gave the window this client size.
    virtual void WindowResized(QSize Client) = 0;
    /// The window system moved the window (the program, its manager or the user).
    virtual void WindowMoved() = 0;
    /// The window shows on the screen: its first showing follows the window system's placing.
    virtual void WindowExposed() = 0;
    /// The window was shown by the program (not restored by the user).
    virtual void WindowShown() = 0;
    /// The user asked to close the window; false keeps it open.
    virtual bool WindowCloseRequested() = 0;
    /// Paints the window's content, in client coordinates, with Painter clipped to Area. Only
    /// the pixels of Changed, within Area, can come out otherwise than they are: the rest of
    /// Area may be painted again as it is or left alone.
    virtual void PaintWindow(QPainter& Painter, const QRect& Area, const QRegion& Changed) = 0;
    /// What assistive technology calls the window; its title when empty.
    virtual QString WindowAccessibleName() const = 0;
    /// What assistive technology reads out about the window besides its name.
    virtual QString WindowDescription() const = 0;

protected:
    ~TWindowClient() = default;
};

/// While one exists, the repaints windows are asked for are held, and done when the last one
/// ends: a timer's tick paints what it changed before it returns, with one flush per window.
class TPaintBatch {
public:
    TPaintBatch();
    ~TPaintBatch();
    TPaintBatch(const TPaintBatch&) = delete;
    TPaintBatch& operator=(const TPaintBatch&) = delete;
};

/// The one native window of a form: forwards the window system's events to it and paints it
/// through a raster backing store. Outside a TPaintBatch a repaint is one posted event, handled
/// as soon as the event loop is free; inside one it is done when the batch ends.
class TFormWindow : public QWindow {
public:
    explicit TFormWindow(TWindowClient& Client);
    ~TFormWindow() override;
    const TWindowClient& Client() const { return FClient; }

    /// Schedules a repaint of Area, in window coordinates, of which only the pixels of Changed
    /// can come out otherwise: the rest of Area is painted as it is, and only Changed is sent
    /// to the window system.
    void Update(const QRect& Area, const QRegion& Changed);

    /// What assistive technology sees of the window: the interface its factory makes for it.
    QAccessibleInterface* accessibleRoot() const override;

protected:
    bool event(QEvent* Event) override;
    void exposeEvent(QExposeEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    friend class TPaintBatch;
    void Repaint();
    /// The backing store's image, once it has one.
    const QImage* StoreImage();
    /// Sends Changed, in window coordinates, of Shown straight to the X11 window.
    void PutChanged(const QImage& Shown, const QRegion& Changed);
    /// Repaints every window whose repaint a batch held.
    static void RepaintHeld();
    void Unhold();

    TWindowClient& FClient;
    QBackingStore FStore;
    // On X11, what sends a repaint's changed pixels alone to the window.
    std::unique_ptr<TX11Present> FPresent;
    std::vector<QRect> FDeviceRects;
    // A whole flush through the backing store is due before pixels go any other way: after an
    // exposure, a resize or a move (Qt then answers the manager's sync request in its flush),
    // and at the first paint.
    bool FStoreFlushDue = true;
    // The last pixels went out through the store's flush.
    bool FStoreFlushed = false;
    qreal FFlushedRatio = 0;
    QRect FDirty;
    QRegion FChanged;
    bool FUpdatePosted = false;
    bool FHeld = false;
    TFormWindow* FNextHeld = nullptr;
};
