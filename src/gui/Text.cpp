/*
 * Text is laid out with one shared font at ReferenceSize, and other sizes are reached by scaling:
 * TextWidth multiplies the measured advance, DrawCentred scales the painter.
 */
#include "gui/Text.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

namespace TextEngine {

const QFont& ReferenceFont()
{
    // Built on the first call and kept, so a later change of the application font is not picked
    // up.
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
    return static_cast<float>(Metrics.horizontalAdvance(Text) * Size / ReferenceSize);
}

void DrawCentred(QPainter& Painter, const QRectF& Box, const QString& Text, float Size, bool WordWrap)
{
    if (Text.isEmpty() || Size <= 0)
        return;
    const qreal Scale = Size / ReferenceSize;
    Painter.save();
    Painter.scale(Scale, Scale);
    Painter.setFont(ReferenceFont());
    // The painter's scale applies to the box too, so it is divided out first: at Scale 0.25 a left
    // edge of 10 becomes 40 and lands on 10 again.
    const QRectF Scaled(Box.topLeft() / Scale, Box.size() / Scale);
    int Flags = Qt::AlignCenter;
    if (WordWrap)
        Flags |= Qt::TextWordWrap;
    else
        Flags |= Qt::TextDontClip;
    Painter.drawText(Scaled, Flags, Text);
    Painter.restore();
}

} // namespace TextEngine
