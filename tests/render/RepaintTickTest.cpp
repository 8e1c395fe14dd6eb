// A repaint after each tick, painted into the same image as the window's own repaints are,
// clipped to what changed, shows exactly what a full paint of that moment draws: across a
// change of minute, of hour and of day, at small and large sizes. Named HiDpi so that it runs
// at device-pixel ratios 1, 1.5 and 2.

#include "support/ShownClock.h"

#include "rtl/DateUtils.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace {

int DifferingPixels(const QImage& A, const QImage& B)
{
    int Differing = 0;
    for (int Y = 0; Y < A.height(); ++Y) {
        const auto* RowA = reinterpret_cast<const QRgb*>(A.constScanLine(Y));
        const auto* RowB = reinterpret_cast<const QRgb*>(B.constScanLine(Y));
        for (int X = 0; X < A.width(); ++X)
            Differing += RowA[X] != RowB[X];
    }
    return Differing;
}

/// How many pixels differ between Before and After outside Changed, a region in logical
/// pixels of images at Ratio.
int ChangedOutside(const QImage& Before, const QImage& After, const QRegion& Changed, qreal Ratio)
{
    int Outside = 0;
    for (int Y = 0; Y < Before.height(); ++Y) {
        const auto* RowA = reinterpret_cast<const QRgb*>(Before.constScanLine(Y));
        const auto* RowB = reinterpret_cast<const QRgb*>(After.constScanLine(Y));
        for (int X = 0; X < Before.width(); ++X) {
            if (RowA[X] != RowB[X] && !Changed.contains(QPoint(static_cast<int>(X / Ratio), static_cast<int>(Y / Ratio))))
                ++Outside;
        }
    }
    return Outside;
}

TEST(HiDpi, ARepaintAfterEachTickEqualsAFullPaintAcrossMinutesHoursAndDays)
{
    struct TChange {
        const char* Name;
        std::uint16_t Hour, Min; // the minute the change goes into
    };
    const TChange Changes[] = {{"10:09:59 to 10:10:00", 10, 10}, {"12:59:59 to 13:00:00", 13, 0}, {"23:59:59 to 00:00:00", 0, 0}};
    for (const int Size : {200, 400, 1600}) {
        for (const TChange& Change : Changes) {
            SCOPED_TRACE(testing::Message() << Change.Name << " at " << Size << " px");
            TShownClock Clock(Size, Size);
            TForm1& F = *Clock.Form;
            ASSERT_EQ(F.ClientWidth.Value(), Size);
            ASSERT_EQ(F.ClientHeight.Value(), Size);
            // From three seconds before the change to three after, a second a tick.
            auto Moment = [&](int Second) {
                const int Day = 24 * 60 * 60;
                const int At = ((Change.Hour * 60 + Change.Min) * 60 + Second + Day) % Day;
                return EncodeTime(static_cast<std::uint16_t>(At / 3600), static_cast<std::uint16_t>(At / 60 % 60),
                                  static_cast<std::uint16_t>(At % 60), 0);
            };
            F.ShowTime(Moment(-3));
            QImage Shown = Clock.Paint();
            for (int Second = -2; Second <= 3; ++Second) {
                SCOPED_TRACE(testing::Message() << "tick " << Second << " s from the change");
                F.ShowTime(Moment(Second));
                ASSERT_FALSE(F.PendingRepaint().isEmpty()) << "every second turns a hand";
                const QRegion Changed = F.PendingChange();
                const QImage Before = Shown.copy();
                F.RenderPending(Shown);
                // Only the changed pixels are sent to the window system: none may change elsewhere.
                EXPECT_EQ(ChangedOutside(Before, Shown, Changed, F.Window()->devicePixelRatio()), 0);
                const QImage Full = Clock.Paint();
                ASSERT_EQ(Shown.size(), Full.size());
                if (Shown != Full)
                    ADD_FAILURE() << DifferingPixels(Shown, Full) << " pixels differ at ratio "
                                  << F.Window()->devicePixelRatio();
            }
        }
    }
}

TEST(HiDpi, ARepaintEqualsAFullPaintWhenAnotherZoneTurnsTheHandsWithinASecond)
{
    // A new time zone read within the second: the hour and minute hands turn, the second hand
    // keeps its place, and their repaint crosses it.
    for (const int Size : {200, 400, 1600}) {
        SCOPED_TRACE(testing::Message() << Size << " px");
        TShownClock Clock(Size, Size);
        TForm1& F = *Clock.Form;
        F.ShowTime(EncodeTime(10, 10, 3, 0));
        QImage Shown = Clock.Paint();
        F.ShowTime(EncodeTime(15, 40, 3, 0));
        const QRegion Changed = F.PendingChange();
        const QImage Before = Shown.copy();
        F.RenderPending(Shown);
        EXPECT_EQ(ChangedOutside(Before, Shown, Changed, F.Window()->devicePixelRatio()), 0);
        const QImage Full = Clock.Paint();
        if (Shown != Full)
            ADD_FAILURE() << DifferingPixels(Shown, Full) << " pixels differ at ratio " << F.Window()->devicePixelRatio();
    }
}

} // namespace
