#pragma once

#include <QRectF>
#include <QString>

#include <memory>

class QPainter;

/// Measuring and drawing text at fractional pixel sizes, in one font that every machine has
/// alike.
///
/// The font is read from its file with FreeType, and each glyph's outline, unhinted and in the
/// font's own units, is kept once as a path: a size s is that outline scaled by s / units per
/// em, so every advance scales linearly and the glyphs stay sharp at any device-pixel ratio.
/// Neither start-up nor memory depends on the fonts installed, since Qt's font database is
/// never asked. Where the file cannot be read, the platform's default sans family from Qt's
/// font database is used instead. The canvas measures with exactly the font the text controls
/// draw with, so a box measured for "12" fits the drawn "12".
namespace TextEngine {

/// DejaVu Sans, from Debian's fonts-dejavu-core.
inline constexpr const char* DefaultFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

enum class TSource { FontFile, FontDatabase };

/// The font engine: the font file's FreeType handles, the glyphs read from it, and the fallback
/// font of Qt's database. One exists while the Qt application object does, made after it and
/// gone before it (the platform session holds it); the calls below use it, and measure and draw
/// nothing while there is none.
class TEngine {
public:
    TEngine();
    ~TEngine();
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;
    TEngine(TEngine&&) = delete;
    TEngine& operator=(TEngine&&) = delete;

    struct TState;

private:
    std::unique_ptr<TState> FState;
};

/// Draws and measures from now on in the font of File, or in Qt's default family if File
/// cannot be read; says which. Until it is called the default file is used.
TSource UseFontFile(const QString& File);
/// Where the font in use comes from.
TSource Source();

/// Width of Text drawn at pixel size Size.
float TextWidth(const QString& Text, float Size);

/// Draws Text at pixel size Size centred in Box, on one line, spilling over Box where it is
/// wider, in the painter's pen colour.
void DrawCentred(QPainter& Painter, const QRectF& Box, const QString& Text, float Size);

} // namespace TextEngine
