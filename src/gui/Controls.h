#pragma once

#include "gui/Classes.h"
#include "gui/Property.h"
#include "gui/Types.h"

#include <QBrush>
#include <QImage>
#include <QPoint>
#include <QPen>
#include <QRectF>
#include <QRegion>
#include <QTransform>

class QPainter;
class TControl;

/// The root of a control tree, told which of its areas need painting again. Controls know
/// their root only through this, never as the window that implements it.
class TRepaintTarget {
public:
    /// Area, in the root's coordinates, must be painted again; only the pixels of Changed,
    /// within it, may come out otherwise than they are.
    virtual void InvalidateArea(const QRectF& Area, const QRegion& Changed) = 0;
    /// Everything must be painted again, any cached picture of it included.
    virtual void InvalidateBackground() = 0;

protected:
    ~TRepaintTarget() = default;
};

/// An object that holds child controls: a form or a control. Children paint in the order they
/// were added, later ones over earlier ones.
class TFmxObject : public TComponent {
public:
    explicit TFmxObject(TComponent* AOwner)
        : TComponent(AOwner)
    {
    }
    ~TFmxObject() override;

    const std::vector<TControl*>& Children() const { return FChildren; }

    /// The root this object is shown in; nullptr while it has no parent in a tree with a root.
    virtual TRepaintTarget* RepaintTarget() const = 0;
    /// The size of the area children are aligned in.
    virtual QSizeF ChildArea() const = 0;
    /// This object as a control; nullptr for the root. Cheaper than a cast on every repaint.
    virtual const TControl* AsControl() const { return nullptr; }

protected:
    friend class TControl;
    /// Fits the children aligned to the client area to ChildArea().
    void RealignChildren();
    /// Takes the children out of this object's tree without telling anyone: they are about to
    /// go, and this object with them.
    void DetachChildren();
    std::vector<TControl*> FChildren;
};

enum class TAlignLayout { alNone, alClient };

/// Draws Pixels, an image of device pixels made for the device Painter paints on, at Origin in
/// device pixels, one pixel of the image on one of the device, whatever the painter's transform
/// and the device's pixel ratio. Drawn through a scaling transform instead, even one that the
/// ratio cancels out, Qt leaves its plain copy for a resampling one spread over its thread
/// pool: several times the work and the wake-ups, for the same pixels. Every cached picture is
/// drawn this way. Pixels' own ratio is kept; the image is not copied.
void DrawDevicePixels(QPainter& Painter, QImage& Pixels, QPoint Origin = {});

/// Area grown by the pixel beyond its exact outline that antialiasing may touch.
inline QRectF WithAntialiasing(const QRectF& Area)
{
    return Area.adjusted(-1, -1, 1, 1);
}

/// Where a control sits in its parent, how it turns and how it clips, and how it paints itself.
class TControl : public TFmxObject, protected TChangeSink {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TFmxObject* Parent() const { return FParent; }
    void SetParent(TFmxObject* AParent);
    TRepaintTarget* RepaintTarget() const override;
    QSizeF ChildArea() const override { return {Width, Height}; }
    const TControl* AsControl() const override { return this; }

    TPosition Position{this, TChange::Geometry, 0, 0};
    TProperty<float> Width{this, TChange::Geometry, 0};
    TProperty<float> Height{this, TChange::Geometry, 0};
    /// Degrees, clockwise on screen, about RotationCenter.
    TProperty<float> RotationAngle{this, TChange::Geometry, 0};
    /// The pivot relative to the control's size: (0.5, 0.5) is its centre.
    TPosition RotationCenter{this, TChange::Geometry, 0.5f, 0.5f};
    TProperty<bool> ClipChildren{this, TChange::Paint, false};
    TProperty<TAlignLayout> Align{this, TChange::Geometry, TAlignLayout::alNone};
    TProperty<bool> Visible{this, TChange::Paint, true};

    /// Maps the control's own coordinates to its parent's.
    QTransform LocalToParent() const;
    /// Maps the control's own coordinates to the form's client area.
    QTransform LocalToForm() const;

    /// Paints the control itself in its own coordinates; children are painted by the form.
    virtual void Paint(QPainter& Painter) const = 0;
    /// The part of its own coordinates the control's paint may touch.
    virtual QRectF LocalPaintRect() const { return {0, 0, Width, Height}; }

    /// Told by the painter of the tree where the control was last drawn, in the root's
    /// coordinates, and whether that drawing went into a cached background, so that a change
    /// repaints where the control was and not only where it is.
    void SetPaintRecord(const QRectF& PaintedArea, bool InBackground) const
    {
        FPaintedArea = PaintedArea;
        FInBackground = InBackground;
    }
    QRectF PaintedArea() const { return FPaintedArea; }
    /// Told by the painter of the tree how the control was last drawn onto the root, its
    /// transform to the root's coordinates; a control whose change touches less than its box
    /// keeps what it needs of it.
    virtual void RecordPlace(const QTransform& ToForm) const { Q_UNUSED(ToForm); }
    /// Whether the last drawing went into the cached background.
    bool InBackground() const { return FInBackground; }

    /// Whether the control, drawn where a repaint's clip cuts through it, would come out a
    /// shade apart from its whole self, as a line drawn straight onto the device does (Qt cuts
    /// a line to the clip before it rasterizes it). A repaint that touches such a control
    /// takes all of it.
    virtual bool CutByRepaints() const { return false; }
    /// Whether the control, as last painted, drew nothing but images of itself in device
    /// pixels: any part of it then comes out as in the whole.
    virtual bool DrawsFromImagesOnly() const { return false; }
    /// Whether the control has asked for a repaint of its own since it was last painted: what
    /// it changes, where it was and where it is, is then among the pixels to be sent.
    bool RepaintDue() const { return FRepaintDue; }
    /// Told by the painter of the tree that the control has been painted as it now is.
    void Painted() const { FRepaintDue = false; }

protected:
    void PropertyChanged(TChange Change) override;
    /// Adds to Into, in the root's coordinates, every pixel that a change of the control can
    /// change: where it was last painted and where it is now (ToForm). Its boxes, unless the
    /// control knows better.
    virtual void AddChangedPixels(QRegion& Into, const QTransform& ToForm) const;
    /// Schedules a repaint of what the change touches: the area the control covered when last
    /// painted and the area it covers now, or the whole form when children moved with it.
    void Repaint() const;

private:
    friend class TFmxObject;
    void ApplyAlign();
    TFmxObject* FParent = nullptr;
    mutable QRectF FPaintedArea;
    mutable bool FInBackground = false;
    mutable bool FRepaintDue = false;
};

class TBrush {
public:
    TBrush(TChangeSink* Sink, TAlphaColor AColor)
        : Color(Sink, TChange::Paint, AColor)
    {
    }
    TProperty<TAlphaColor> Color;
};

class TStrokeBrush {
public:
    TStrokeBrush(TChangeSink* Sink, TAlphaColor AColor, float AThickness)
        : Color(Sink, TChange::Paint, AColor)
        , Thickness(Sink, TChange::Paint, AThickness)
    {
    }
    TProperty<TAlphaColor> Color;
    TProperty<float> Thickness;
};

/// A shape with a solid fill and a solid stroke: light grey inside, a black line of 1 around.
class TShape : public TControl {
public:
    using TControl::TControl;
    TBrush Fill{this, claLightGrey};
    TStrokeBrush Stroke{this, claBlack, 1};
    QRectF LocalPaintRect() const override;

protected:
    void PropertyChanged(TChange Change) override;
    /// The pen and brush for the present stroke and fill, made once per change of them.
    const QPen& StrokePen() const;
    const QBrush& FillBrush() const;

private:
    void MakeStyle() const;
    mutable QPen FPen;
    mutable QBrush FBrush;
    mutable bool FStyleValid = false;
};

/// A filled, stroked circle inscribed in the bounds, inset by half the stroke so that the stroke
/// stays inside them.
///
/// A circle small beside the device it is painted on (the hub over the hands, drawn on every
/// repaint, at any size and scale) is drawn once into images of device pixels, at the same
/// place within a device pixel as on the device, and those are copied pixel for pixel from then
/// on until the circle or its place on the device changes: the rasterizer's work is paid once.
/// Every paint of it, a repaint and a paint from scratch alike, draws the same pixels the same
/// way. Controls.cpp states the bound on the images' size.
class TCircle : public TShape {
public:
    using TShape::TShape;
    void Paint(QPainter& Painter) const override;
    bool DrawsFromImagesOnly() const override
    {
        return FPixelsValid && (FCache == TCache::Whole || (FCache == TCache::Layers && !FStrokePixels.isNull()));
    }

    /// How the circle is cached: not at all, as one image of the whole, or as one image of its
    /// fill and one of its stroke.
    enum class TCache { None, Whole, Layers };

protected:
    void PropertyChanged(TChange Change) override;

private:
    void DrawEllipse(QPainter& Painter, const QPen& Pen, const QBrush& Brush) const;
    mutable QImage FPixels;           // the whole circle, or its fill
    mutable QImage FStrokePixels;     // its stroke, when cached as layers and not thin
    mutable TCache FCache = TCache::None;
    mutable QTransform FPixelsDevice; // control to device pixels the images were drawn for
    mutable QPoint FPixelsOrigin;     // of the images, in device pixels
    mutable bool FPixelsValid = false;
};

/// The edge of its bounds a line is stroked along; the top edge is the one line type drawn.
enum class TLineType { ltTop };

/// One straight stroke along the top edge, inset by half the thickness t: from (t/2, t/2) to
/// (Width - t/2, t/2). With a height equal to t it runs along the control's mid-line.
class TLine : public TShape {
public:
    using TShape::TShape;
    TProperty<TLineType> LineType{this, TChange::Paint, TLineType::ltTop};
    void Paint(QPainter& Painter) const override;
    bool CutByRepaints() const override { return FStraight; }
    bool DrawsFromImagesOnly() const override { return FPixelsValid && !FStraight; }
    void RecordPlace(const QTransform& ToForm) const override;

protected:
    void PropertyChanged(TChange Change) override;
    /// The bands of rows the stroke crosses where it was and where it is: a turning hand
    /// changes a thin slanted strip, not its box.
    void AddChangedPixels(QRegion& Into, const QTransform& ToForm) const override;

private:
    /// The stroke's centre line and half its width, in the root's coordinates under ToForm.
    struct TPlace {
        QPointF From, To;
        qreal HalfWidth = 0;
    };
    TPlace PlaceUnder(const QTransform& ToForm) const;
    mutable TPlace FPainted;
    mutable bool FPaintedOnce = false;
    void DrawStroke(QPainter& Painter) const;
    // A wide line is drawn from an image of it made at the same place within a device pixel,
    // in every paint, so that no clip can change its pixels; the image is made again when the
    // line or its place on the device changes. A thin one (Controls.cpp says how thin), or
    // one too large to keep, is drawn straight, and CutByRepaints says so.
    mutable QImage FPixels;
    mutable QTransform FPixelsDevice; // control to device pixels the image was drawn for
    mutable QPoint FPixelsOrigin;     // of the image, in device pixels
    mutable bool FPixelsValid = false;
    mutable bool FStraight = false;
};

class TFont {
public:
    explicit TFont(TChangeSink* Sink)
        : Size(Sink, TChange::Paint, 12)
    {
    }
    /// In logical pixels; fractions are honoured.
    TProperty<float> Size;
};

/// A text centred in its box on one line, never wrapped, in the default family.
class TText : public TControl {
public:
    using TControl::TControl;
    TProperty<QString> Text{this, TChange::Paint, QString()};
    TProperty<TAlphaColor> Color{this, TChange::Paint, claBlack};
    /// Texts are always drawn on one line; the property records the designed value, False.
    TProperty<bool> WordWrap{this, TChange::Paint, false};
    TFont Font{this};
    void Paint(QPainter& Painter) const override;
    QRectF LocalPaintRect() const override;
};

/// A rectangular container drawn in the platform's standard look.
class TPanel : public TControl {
public:
    using TControl::TControl;
    void Paint(QPainter& Painter) const override;
};
