/*
 * Measures and draws text through one cached font at 128 pixels, so both agree at each requested
 * size.
 */
#include "gui/TextEngine.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

namespace TextEngine {

const QFont& ReferenceFont()
{
    static const QFont Font = [] {
        QFont F(QGuiApplication::font().family());
        F.setPixelSize(static_cast<int>(ReferenceSize));
        F.setHintingPreference(QFont::PreferNoHinting);
        F.setKerning(false);
        return F;
    }();
    return Font;
}

float TextWidth(const QString& Text, float Size)
{
    static const QFontMetricsF Metrics(ReferenceFont());
    // An advance of 200 at the reference size gives 50 at Size 32, as 200 * 32 / 128.
    return static_cast<float>(Metrics.horizontalAdvance(Text) * Size / ReferenceSize);
}

void DrawCentred(QPainter& Painter, const QRectF& Box, const QString& Text, float Size)
{
    // A Size of zero would make Scale zero, and the box is divided by Scale below.
    if (Text.isEmpty() || Size <= 0)
        return;
    const qreal Scale = Size / ReferenceSize;
    // The scale and font set here must not reach the caller's later drawing, hence the matching
    // restore.
    Painter.save();
    Painter.scale(Scale, Scale);
    Painter.setFont(ReferenceFont());
    const QRectF Scaled(Box.topLeft() / Scale, Box.size() / Scale);
    Painter.drawText(Scaled, Qt::AlignCenter | Qt::TextDontClip, Text);
    Painter.restore();
}

} // namespace TextEngine
