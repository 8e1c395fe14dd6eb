/*
 * Checks that text is drawn as wide as it is measured, whether the font comes from a file or from
 * Qt's font database. UseFontFile chooses a source that the later measuring and drawing calls
 * share, so the test goes through the sources in turn and ends by choosing the default file again.
 */
#include "platform/TextEngine.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace {

struct TSourceCase {
    const char* Name;
    QString File;
    TextEngine::TSource Expected;
};

/// The columns holding ink of Text drawn at Size, black on white, centred in a box of its
/// measured width.
std::pair<int, int> InkColumns(const QString& Text, float Size, float Width)
{
    // Room on both sides, so that ink spilling out of the box is seen and not cut off at the
    // image's edge.
    const int Margin = 20;
    QImage Image(static_cast<int>(Width) + 2 * Margin, static_cast<int>(Size * 2), QImage::Format_RGB32);
    Image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter Painter(&Image);
        Painter.setRenderHint(QPainter::Antialiasing);
        Painter.setPen(Qt::black);
        TextEngine::DrawCentred(Painter, QRectF(Margin, 0, Width, Size * 2), Text, Size);
    }
    int First = -1, Last = -1;
    for (int X = 0; X < Image.width(); ++X) {
        for (int Y = 0; Y < Image.height(); ++Y) {
            if (qGray(Image.pixel(X, Y)) < 128) {
                First = First < 0 ? X : First;
                Last = X;
                break;
            }
        }
    }
    // Columns count from the box's left edge, so ink spilling out there is negative. With no ink
    // at all both are -21, which the caller's check of First against 0 catches.
    return {First - Margin, Last - Margin};
}

TEST(TextEngine, DrawsWhatItMeasuresInTheFontItReadsOrElseInQtsDefault)
{
    QTemporaryFile NoFont;
    ASSERT_TRUE(NoFont.open());
    NoFont.write("not a font\n");
    // Closing flushes the text, and the file stays on disk under its name until NoFont is
    // destroyed.
    NoFont.close();
    const TSourceCase Cases[] = {
        {"the font file", QString::fromLatin1(TextEngine::DefaultFontFile), TextEngine::TSource::FontFile},
        {"a missing file", QStringLiteral("/nonexistent/NoSuchFont.ttf"), TextEngine::TSource::FontDatabase},
        {"a file that is no font", NoFont.fileName(), TextEngine::TSource::FontDatabase},
    };
    for (const TSourceCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(TextEngine::UseFontFile(C.File), C.Expected);
        EXPECT_EQ(TextEngine::Source(), C.Expected);
        const float Width = TextEngine::TextWidth(QStringLiteral("12"), 40);
        EXPECT_GT(Width, 20);
        // Width is proportional to size, not rounded to whole pixels: at 13.5 it is 0.3375 of the
        // width at 40.
        EXPECT_NEAR(TextEngine::TextWidth(QStringLiteral("12"), 13.5f), Width * 13.5f / 40, 1e-3);
        // The ink of "12" sits inside the box measured for it, centred.
        const auto [First, Last] = InkColumns(QStringLiteral("12"), 40, Width);
        ASSERT_GE(Last, First);
        EXPECT_GE(First, 0);
        EXPECT_LE(Last, Width);
        // Last is the index of a column that holds ink, so the ink ends at Last + 1.
        EXPECT_NEAR((First + Last + 1) / 2.0, Width / 2, 2.5);
    }
    TextEngine::UseFontFile(QString::fromLatin1(TextEngine::DefaultFontFile));
}

} // namespace
