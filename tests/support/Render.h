#pragma once

#include "gui/Forms.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

/// Paints Form's client area into an image at the given device-pixel ratio.
inline QImage RenderForm(const TForm& Form, qreal Ratio = 1)
{
    QImage Image(qRound(Form.ClientWidth * Ratio), qRound(Form.ClientHeight * Ratio), QImage::Format_ARGB32_Premultiplied);
    Image.setDevicePixelRatio(Ratio);
    Image.fill(Qt::magenta);
    QPainter Painter(&Image);
    Form.PaintTo(Painter);
    return Image;
}

enum class THue { Red, Blue, Black, Other };

/// Which of the face's ink colours a pixel shows, also where an antialiased edge covers only
/// part of it (a 1-pixel line between two pixel rows tints both by half).
inline THue HueOf(QRgb P)
{
    const int R = qRed(P), G = qGreen(P), B = qBlue(P);
    if (R - std::max(G, B) > 60)
        return THue::Red;
    if (B - std::max(R, G) > 60)
        return THue::Blue;
    if (std::max({R, G, B}) < 90)
        return THue::Black;
    return THue::Other;
}

/// The pixel at distance Distance from (CX, CY) in the direction of Angle degrees, clockwise
/// from 3 o'clock, in logical coordinates.
inline QRgb PixelAlong(const QImage& Image, double CX, double CY, double Angle, double Distance)
{
    const double A = Angle * M_PI / 180;
    const qreal Ratio = Image.devicePixelRatio();
    const int X = static_cast<int>(std::floor((CX + std::cos(A) * Distance) * Ratio));
    const int Y = static_cast<int>(std::floor((CY + std::sin(A) * Distance) * Ratio));
    return Image.pixel(X, Y);
}
