#pragma once

#include <QBackingStore>
#include <QRect>
#include <QWindow>

class TForm;

/// The one native window of a form: forwards the window system's events to it and paints it
/// through a raster backing store. A repaint is one posted event, handled as soon as the event
/// loop is free, so it costs no wake-up of its own.
class TFormWindow : public QWindow {
public:
    explicit TFormWindow(TForm& Form);
    TForm& Form() const { return FForm; }

    /// Schedules a repaint of Area, in window coordinates.
    void Update(const QRect& Area);

    /// What assistive technology sees of the window: the form's own interface.
    QAccessibleInterface* accessibleRoot() const override;

protected:
    bool event(QEvent* Event) override;
    void exposeEvent(QExposeEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void Repaint();

    TForm& FForm;
    QBackingStore FStore;
    QRect FDirty;
    bool FUpdatePosted = false;
};
