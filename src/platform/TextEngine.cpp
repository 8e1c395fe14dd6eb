#include "platform/TextEngine.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <fcntl.h>
#include <memory>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Qt's font database lays text out at this size with hinting off, and scales it.
constexpr float DatabaseReferenceSize = 128.0f;

struct TGlyph {
    QPainterPath Outline; // in font units, y growing downwards, origin on the baseline
    qreal Advance = 0;
};

/// A font file read with FreeType, and the glyphs asked of it so far.
class TFontFile {
public:
    static std::unique_ptr<TFontFile> Open(const QString& File);
    ~TFontFile();
    // It owns its FreeType handles and is held by pointer: neither copied nor moved.
    TFontFile(const TFontFile&) = delete;
    TFontFile& operator=(const TFontFile&) = delete;
    TFontFile(TFontFile&&) = delete;
    TFontFile& operator=(TFontFile&&) = delete;

    qreal UnitsPerEm() const { return FFace->units_per_EM; }
    qreal Ascent() const { return FFace->ascender; }
    qreal Descent() const { return -FFace->descender; }
    const TGlyph& Glyph(char32_t Code);
    qreal Advance(const QString& Text);

private:
    TFontFile(FT_Library Library, FT_Face Face)
        : FLibrary(Library)
        , FFace(Face)
    {
    }
    FT_Library FLibrary;
    FT_Face FFace;
    QHash<char32_t, TGlyph> FGlyphs;
};

/// Whether a regular file stands at Path, found out without opening it: a FIFO or a device in
/// a font file's place would hold FreeType's open or read for good.
bool IsRegularFile(const QByteArray& Path)
{
    struct stat Info {};
    return ::stat(Path.constData(), &Info) == 0 && S_ISREG(Info.st_mode);
}

std::unique_ptr<TFontFile> TFontFile::Open(const QString& File)
{
    const QByteArray Path = File.toLocal8Bit();
    if (!IsRegularFile(Path))
        return nullptr;
    FT_Library Library = nullptr;
    if (FT_Init_FreeType(&Library) != 0)
        return nullptr;
    FT_Face Face = nullptr;
    if (FT_New_Face(Library, Path.constData(), 0, &Face) != 0 || !FT_IS_SCALABLE(Face) || Face->units_per_EM == 0) {
        if (Face)
            FT_Done_Face(Face);
        FT_Done_FreeType(Library);
        return nullptr;
    }
    return std::unique_ptr<TFontFile>(new TFontFile(Library, Face));
}

TFontFile::~TFontFile()
{
    FT_Done_Face(FFace);
    FT_Done_FreeType(FLibrary);
}

QPointF ToPoint(const FT_Vector* V)
{
    return QPointF(static_cast<qreal>(V->x), -static_cast<qreal>(V->y));
}

int MoveTo(const FT_Vector* To, void* Path)
{
    static_cast<QPainterPath*>(Path)->moveTo(ToPoint(To));
    return 0;
}

int LineTo(const FT_Vector* To, void* Path)
{
    static_cast<QPainterPath*>(Path)->lineTo(ToPoint(To));
    return 0;
}

int ConicTo(const FT_Vector* Control, const FT_Vector* To, void* Path)
{
    static_cast<QPainterPath*>(Path)->quadTo(ToPoint(Control), ToPoint(To));
    return 0;
}

int CubicTo(const FT_Vector* Control1, const FT_Vector* Control2, const FT_Vector* To, void* Path)
{
    static_cast<QPainterPath*>(Path)->cubicTo(ToPoint(Control1), ToPoint(Control2), ToPoint(To));
    return 0;
}

const TGlyph& TFontFile::Glyph(char32_t Code)
{
    auto Found = FGlyphs.constFind(Code);
    if (Found != FGlyphs.constEnd())
        return *Found;
    TGlyph Glyph;
    const FT_UInt Index = FT_Get_Char_Index(FFace, Code);
    if (FT_Load_Glyph(FFace, Index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
        Glyph.Advance = static_cast<qreal>(FFace->glyph->advance.x);
        if (FFace->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            static const FT_Outline_Funcs Funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
            FT_Outline_Decompose(&FFace->glyph->outline, &Funcs, &Glyph.Outline);
            Glyph.Outline.closeSubpath();
            Glyph.Outline.setFillRule(Qt::WindingFill);
        }
    }
    return *FGlyphs.insert(Code, std::move(Glyph));
}

qreal TFontFile::Advance(const QString& Text)
{
    qreal Sum = 0;
    for (char32_t Code : Text.toUcs4())
        Sum += Glyph(Code).Advance;
    return Sum;
}

/// A FIFO held open for reading and writing, so that no open of it in this process blocks: Qt's
/// own font engine opens the file that fontconfig lists for the family, which is the same one.
/// It then finds nothing to read and Qt takes another face.
class THeldFifo {
public:
    explicit THeldFifo(const QByteArray& Path)
    {
        struct stat Info {};
        if (::stat(Path.constData(), &Info) == 0 && S_ISFIFO(Info.st_mode))
            FFd = ::open(Path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~THeldFifo()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    THeldFifo(const THeldFifo&) = delete;
    THeldFifo& operator=(const THeldFifo&) = delete;

private:
    int FFd = -1;
};

// The engine in use: the one the session holds, while it exists.
TextEngine::TEngine::TState* Current = nullptr;

} // namespace

struct TextEngine::TEngine::TState {
    bool Chosen = false;
    std::unique_ptr<THeldFifo> Fifo;
    std::unique_ptr<TFontFile> File;
    std::optional<QFont> DatabaseFont;
    bool Warned = false;
};

namespace {

using TEngineState = TextEngine::TEngine::TState;

/// The engine in use with its font chosen (the default file unless one was asked for); nullptr
/// while there is no engine.
TEngineState* Ready()
{
    if (Current && !Current->Chosen)
        TextEngine::UseFontFile(QString::fromLatin1(TextEngine::DefaultFontFile));
    return Current;
}

/// The platform's default sans family at the reference size, from Qt's font database.
const QFont& DatabaseFont(TEngineState& S)
{
    if (!S.DatabaseFont) {
        QFont F(QGuiApplication::font().family());
        F.setPixelSize(static_cast<int>(DatabaseReferenceSize));
        F.setHintingPreference(QFont::PreferNoHinting);
        F.setKerning(false);
        S.DatabaseFont = F;
    }
    return *S.DatabaseFont;
}

/// Whether the fallback font draws each digit, each its own shape. With no font installed at
/// all, Qt still gives a font, whose engine claims every character and draws the same box for
/// each.
bool DatabaseDrawsNumerals(TEngineState& S)
{
    const QRawFont Raw = QRawFont::fromFont(DatabaseFont(S));
    if (!Raw.isValid())
        return false;
    const QList<quint32> Glyphs = Raw.glyphIndexesForString(QStringLiteral("0123456789"));
    if (Glyphs.size() != 10)
        return false;
    QList<QPainterPath> Shapes;
    for (const quint32 Glyph : Glyphs) {
        const QPainterPath Shape = Raw.pathForGlyph(Glyph);
        if (Glyph == 0 || Shape.isEmpty() || Shapes.contains(Shape))
            return false;
        Shapes.append(Shape);
    }
    return true;
}

void DrawFromDatabase(TEngineState& S, QPainter& Painter, const QRectF& Box, const QString& Text, float Size)
{
    const qreal Scale = Size / DatabaseReferenceSize;
    Painter.save();
    Painter.scale(Scale, Scale);
    Painter.setFont(DatabaseFont(S));
    const QRectF Scaled(Box.topLeft() / Scale, Box.size() / Scale);
    Painter.drawText(Scaled, Qt::AlignCenter | Qt::TextDontClip, Text);
    Painter.restore();
}

} // namespace

namespace TextEngine {

TEngine::TEngine()
    : FState(std::make_unique<TState>())
{
    Q_ASSERT_X(!Current, "TextEngine", "one font engine at a time");
    Current = FState.get();
}

TEngine::~TEngine()
{
    // Qt's font database on X11 destroys fontconfig's current configuration as the application
    // object goes, and fontconfig first loads one to be destroyed if none is loaded: every
    // configuration file and font folder, at the very end of the run. Drawing from its own
    // file, the clock has had fontconfig load nothing: an empty configuration is made current
    // for Qt to destroy instead. Where Qt's database was used, its configuration is Qt's own.
    const bool OwnFileOnly = FState->Chosen && !FState->DatabaseFont && FState->File;
    if (OwnFileOnly && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (FcConfig* Empty = FcConfigCreate()) {
            FcConfigSetCurrent(Empty); // takes a reference of its own
            FcConfigDestroy(Empty);
        }
    }
    if (Current == FState.get())
        Current = nullptr;
}

TSource UseFontFile(const QString& File)
{
    if (!Current)
        return TSource::FontDatabase;
    TEngineState& S = *Current;
    S.Chosen = true;
    S.Fifo = std::make_unique<THeldFifo>(File.toLocal8Bit());
    S.File = TFontFile::Open(File);
    if (!S.File && !S.Warned && !DatabaseDrawsNumerals(S)) {
        // The face is still drawn; only the numerals are missing, and this says why.
        S.Warned = true;
        std::fprintf(stderr, "%s: no font can draw the numerals (%s is missing): the dial shows none\n",
                     qPrintable(QCoreApplication::applicationName()), qPrintable(File));
    }
    return Source();
}

TSource Source()
{
    const TEngineState* S = Ready();
    return S && S->File ? TSource::FontFile : TSource::FontDatabase;
}

float TextWidth(const QString& Text, float Size)
{
    TEngineState* Engine = Ready();
    if (!Engine)
        return 0;
    TEngineState& S = *Engine;
    if (!S.File) {
        const QFontMetricsF Metrics(DatabaseFont(S));
        return static_cast<float>(Metrics.horizontalAdvance(Text) * Size / DatabaseReferenceSize);
    }
    return static_cast<float>(S.File->Advance(Text) * Size / S.File->UnitsPerEm());
}

void DrawCentred(QPainter& Painter, const QRectF& Box, const QString& Text, float Size)
{
    TEngineState* Engine = Ready();
    if (Text.isEmpty() || Size <= 0 || !Engine)
        return;
    TEngineState& S = *Engine;
    if (!S.File) {
        DrawFromDatabase(S, Painter, Box, Text, Size);
        return;
    }
    // One line, centred on its advance and on the font's ascent and descent, as a line of
    // text is centred in a box.
    TFontFile& Font = *S.File;
    const qreal Scale = Size / Font.UnitsPerEm();
    qreal X = Box.x() + (Box.width() - Font.Advance(Text) * Scale) / 2;
    const qreal Baseline = Box.y() + (Box.height() - (Font.Ascent() + Font.Descent()) * Scale) / 2 + Font.Ascent() * Scale;
    const QTransform Outer = Painter.transform();
    const QBrush Ink(Painter.pen().color());
    for (char32_t Code : Text.toUcs4()) {
        const TGlyph& Glyph = Font.Glyph(Code);
        Painter.setTransform(QTransform(Scale, 0, 0, Scale, X, Baseline) * Outer);
        Painter.fillPath(Glyph.Outline, Ink);
        X += Glyph.Advance * Scale;
    }
    Painter.setTransform(Outer);
}

} // namespace TextEngine
