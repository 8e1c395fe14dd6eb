#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

/// Measuring and drawing text at fractional pixel sizes.
///
/// Text is laid out once at a fixed reference size with hinting off, so every advance scales
/// linearly; a size s is that layout scaled by s / reference. The canvas measures with exactly
/// the font the text controls draw with, so a box measured for "12" fits the drawn "12".
namespace TextEngine {

/// The platform's default sans family at the reference pixel size.
const QFont& ReferenceFont();
inline constexpr float ReferenceSize = 128.0f;

/// Width of Text drawn at pixel size Size.
float TextWidth(const QString& Text, float Size);

/// Draws Text at pixel size Size centred in Box, on one line, spilling over Box where it is
/// wider.
void DrawCentred(QPainter& Painter, const QRectF& Box, const QString& Text, float Size);

} // namespace TextEngine
