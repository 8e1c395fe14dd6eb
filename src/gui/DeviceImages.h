#pragma once

// What the controls that keep images of themselves share: how wide a stroke is on the device,
// and an image made ready to draw into.

#include <QImage>
#include <QSize>
#include <QTransform>

#include <algorithm>
#include <cmath>

/// How many device pixels wide a pen Thickness wide is under Device, as Qt judges it when it
/// picks its thin-line stroker.
inline qreal StrokeOnDevice(qreal Thickness, const QTransform& Device)
{
    const qreal Scale = std::max(std::hypot(Device.m11(), Device.m12()), std::hypot(Device.m21(), Device.m22()));
    return Thickness * Scale;
}

/// Whether a pen Thickness wide is at most a device pixel wide under Device; a pen that is
/// about that is taken as thin.
inline bool ThinOnDevice(qreal Thickness, const QTransform& Device)
{
    return StrokeOnDevice(Thickness, Device) <= 1 + 1e-6;
}

/// Image made Size large if it is not, and cleared to transparent, to draw a control into.
inline void PrepareImage(QImage& Image, const QSize& Size)
{
    if (Image.size() != Size)
        Image = QImage(Size, QImage::Format_ARGB32_Premultiplied);
    Image.fill(Qt::transparent);
}
