#pragma once

#include "gui/Controls.h"
#include "platform/FormWindow.h"
#include "platform/WindowFrame.h"

#include <QImage>
#include <QMargins>
#include <QWindow>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

/// The form's drawing surface, used to measure text at a chosen font size.
class TCanvas : private TChangeSink {
public:
    TFont Font{this};
    /// Width of Text in the default family at Font.Size, in logical pixels.
    float TextWidth(const QString& Text) const;

private:
    void PropertyChanged(TChange) override {}
};

/// A top-level window that paints its control tree.
///
/// Left, Top, Width and Height are the OUTER frame's, title bar included (also where Qt draws
/// the frame itself), in logical screen pixels as Qt has them on the screen the frame is on;
/// ClientWidth and ClientHeight are the content area's. A change of size, assigned or
/// made by the user, raises OnResize before the assignment returns, also before the window is
/// first shown; assigning an unchanged value or moving the window raises nothing.
class TForm : public TFmxObject, public TRepaintTarget, private TWindowClient {
    QString GetCaption() const;
    void SetCaption(QString Value);
    int GetLeft() const { return Outer().x(); }
    void SetLeft(int Value);
    int GetTop() const { return Outer().y(); }
    void SetTop(int Value);
    int GetWidth() const { return Outer().width(); }
    void SetWidth(int Value);
    int GetHeight() const { return Outer().height(); }
    void SetHeight(int Value);
    QString GetAccessibleName() const { return FAccessibleName; }
    void SetAccessibleName(QString Value);
    QString GetAccessibleDescription() const;
    void SetAccessibleDescription(QString Value);
    int GetClientWidth() const { return FFrame.Client().width(); }
    void SetClientWidth(int Value);
    int GetClientHeight() const { return FFrame.Client().height(); }
    void SetClientHeight(int Value);

public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    TAccessor<TForm, QString, &TForm::GetCaption, &TForm::SetCaption> Caption{this};
    TAccessor<TForm, int, &TForm::GetLeft, &TForm::SetLeft> Left{this};
    TAccessor<TForm, int, &TForm::GetTop, &TForm::SetTop> Top{this};
    TAccessor<TForm, int, &TForm::GetWidth, &TForm::SetWidth> Width{this};
    TAccessor<TForm, int, &TForm::GetHeight, &TForm::SetHeight> Height{this};
    TAccessor<TForm, int, &TForm::GetClientWidth, &TForm::SetClientWidth> ClientWidth{this};
    TAccessor<TForm, int, &TForm::GetClientHeight, &TForm::SetClientHeight> ClientHeight{this};
    /// What assistive technology calls the window; the caption while empty.
    TAccessor<TForm, QString, &TForm::GetAccessibleName, &TForm::SetAccessibleName> AccessibleName{this};
    /// What assistive technology reads out about the window besides its name.
    TAccessor<TForm, QString, &TForm::GetAccessibleDescription, &TForm::SetAccessibleDescription> AccessibleDescription{this};
    TCanvas Canvas;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnResize;
    TCloseEvent OnClose;

    TRepaintTarget* RepaintTarget() const override { return const_cast<TForm*>(this); }
    QSizeF ChildArea() const override { return FFrame.Client(); }

    /// Shows the window at its bounds; OnShow runs before this returns.
    void Show();
    bool Visible() const;
    /// Asks the window to close as the user's close button does.
    void Close();

    /// Schedules a repaint of the whole client area.
    void Invalidate();
    /// Schedules a repaint of Area, in client coordinates, every pixel of it to be sent.
    void InvalidateArea(const QRectF& Area);
    /// Schedules a repaint of Area, of which only Changed is sent to the window system.
    void InvalidateArea(const QRectF& Area, const QRegion& Changed) override;
    /// Schedules a repaint of everything, the cached background redrawn too.
    void InvalidateBackground() override;
    /// How many repaints have been asked for since the form was made.
    std::uint64_t RepaintRequests() const { return FRepaintRequests; }
    /// The bounds of what is waiting to be repainted, in client coordinates.
    QRect PendingRepaint() const { return FPending; }
    /// The pixels of it that may come out otherwise, which alone go to the window system.
    QRegion PendingChange() const { return FPendingChange; }

    /// Everything painted before First (the form's background included) changes rarely: it is
    /// drawn once into an image at the window's device-pixel ratio and reused until one of
    /// those controls changes, the client area is resized or the window moves to a screen of
    /// another ratio. First and what follows it are drawn over that image on every repaint.
    void SetLiveFrom(const TControl* First);

    /// Paints the background and the control tree, in client coordinates, without the cache.
    void PaintTo(QPainter& Painter) const;

    /// Runs the creation sequence's events: OnCreate, then OnResize whatever happened before.
    void AfterConstruction();

    /// Forget runs as the form is freed, before anything of it goes: whoever refers to the form
    /// forgets it there. One at a time; a new one replaces the old.
    void ForgetOnFree(std::function<void()> Forget) { FForget = std::move(Forget); }

    /// The outer bounds, read from the window system once: Left, Top, Width and Height of one
    /// moment.
    QRect BoundsRect() const { return Outer(); }

    /// The native window, for tests and diagnostics.
    QWindow* Window() const;
    /// Paints the window as it shows on screen, cached background and all, into an image at
    /// the window's device-pixel ratio, settling every pending repaint as a repaint does.
    QImage RenderWindow();
    /// Paints what waits to be repainted into Shown, an image of the window as it shows, clipped
    /// to it as the window's own repaint is, and settles it.
    void RenderPending(QImage& Shown);

private:
    /// Everything; the cached background up to the first live control; the live controls only.
    enum class TPass { All, Background, Live };
    struct TPassState {
        const TControl* FirstLive;
        bool Live;
        // In a repaint of bands alone, the bands, in device pixels, and the controls taken
        // whole within them.
        const std::vector<QRect>* Bands = nullptr;
        const std::vector<const TControl*>* TakenWhole = nullptr;
    };
    /// The device pixels of Changed to repaint alone, into FBands: where they cost less than
    /// the whole of Area and every live control they touch comes out as in a full paint.
    /// False where the whole of Area is to be painted instead.
    bool ChooseBands(const QPainter& Painter, const QRect& Area, const QRegion& Changed);
    /// Takes into the bands the whole of every live control that Bounds, in device pixels,
    /// touches and that would come out otherwise in part: one that has not changed since it
    /// was painted (one that has draws only among the changed pixels) and is not drawn from
    /// images alone (which come out the same in any part of them). True when any was taken.
    bool TakeWholeIntoBands(const TFmxObject& Parent, qreal Ratio, QRect& Bounds, bool& Live);
    /// Paints Control and its children in tree order, later over earlier, each with its whole
    /// transform set at once; only a control that clips its children saves and restores the
    /// painter around them. The background pass stops at the first live control; in the live
    /// pass only it and what follows paint, while the controls before it still lend their
    /// transforms and clipping to their children.
    static void PaintTree(QPainter& Painter, const TControl& Control, const QTransform& ParentToForm, TPass Pass,
                          TPassState& State);
    void PaintPass(QPainter& Painter, TPass Pass, bool InBands = false) const;
    void PaintBackground(QPainter& Painter) const;
    /// Paints the window on screen for a paint event: cached background, then the live controls.
    void PaintWindow(QPainter& Painter, const QRect& Area, const QRegion& Changed) override;
    void WindowResized(QSize Client) override;
    void WindowMoved() override;
    void WindowExposed() override;
    void WindowShown() override;
    bool WindowCloseRequested() override;
    QString WindowAccessibleName() const override { return FAccessibleName; }
    QString WindowDescription() const override { return FDescription; }

    /// The outer bounds, read once.
    QRect Outer() const { return FFrame.Read().Rect; }
    void DoResize();

    std::unique_ptr<TFormWindow> FWindow;
    // The frame negotiation, which owns the bounds' state; it goes before the window.
    TWindowFrame FFrame;
    bool FShowRaised = false;
    std::uint64_t FRepaintRequests = 0;
    QString FAccessibleName;
    QString FDescription;
    QRect FPending;
    QRegion FPendingChange;
    const TControl* FFirstLive = nullptr;
    QImage FBackground;
    bool FBackgroundValid = false;
    // The bands of the repaint under way, and the controls taken whole within them.
    std::vector<QRect> FBands;
    std::vector<const TControl*> FTakenWhole;
    std::function<void()> FForget;
};
