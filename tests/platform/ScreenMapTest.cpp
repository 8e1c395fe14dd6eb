#include "platform/ScreenMap.h"

#include <gtest/gtest.h>

namespace {

using ScreenMap::TScreen;

// Two 1280x1024 monitors side by side, the left one first, each with its own factor.
std::vector<TScreen> SideBySide(double Left, double Right)
{
    // The right corner stays at 1280 whatever the left factor is: at 2 the left screen's logical
    // area ends at 640, leaving a gap before the right one.
    return {{QRect(0, 0, 1280, 1024), Left}, {QRect(1280, 0, 1280, 1024), Right}};
}

// Each row is checked in both directions, so its two rectangles must convert into each other
// without loss.
struct TMapRow {
    const char* Name;
    std::vector<TScreen> Screens;
    QRect Device;
    QRect Logical;
};

TEST(ScreenMap, MapsByTheScreenQtPlacesTheRectangleOn)
{
    // On the right monitor of 1;2, x 1480 is 200 past the corner, which gives 1280 + 200 / 2 =
    // 1380. Across the edge the offset is negative: 1200 gives 1280 - 80 / 2 = 1240.
    const TMapRow Rows[] = {
        {"one screen at 1", {{QRect(0, 0, 1280, 1024), 1.0}}, QRect(10, 20, 300, 260), QRect(10, 20, 300, 260)},
        {"one screen at 2", {{QRect(0, 0, 1280, 1024), 2.0}}, QRect(10, 20, 300, 260), QRect(5, 10, 150, 130)},
        {"one screen at 1.5, the first start's frame", {{QRect(0, 0, 1920, 1536), 1.5}}, QRect(0, 0, 300, 240),
         QRect(0, 0, 200, 160)},
        // The scaled monitor keeps its corner at 1280: its logical pixels start there.
        {"1;2 on the right monitor", SideBySide(1, 2), QRect(1480, 150, 300, 260), QRect(1380, 75, 150, 130)},
        {"1;2 on the left monitor", SideBySide(1, 2), QRect(300, 250, 320, 280), QRect(300, 250, 320, 280)},
        {"2;1 on the right monitor", SideBySide(2, 1), QRect(1500, 178, 362, 327), QRect(1500, 178, 362, 327)},
        {"2;1 on the left monitor", SideBySide(2, 1), QRect(200, 100, 400, 300), QRect(100, 50, 200, 150)},
        {"1;1.5 on the right monitor", SideBySide(1, 1.5), QRect(1580, 150, 450, 390), QRect(1480, 100, 300, 260)},
        // The centre decides: a frame across the edge belongs where most of it is.
        {"1;2 across the edge, centre on the right", SideBySide(1, 2), QRect(1200, 0, 400, 200), QRect(1240, 0, 200, 100)},
        {"1;2 across the edge, centre on the left", SideBySide(1, 2), QRect(1000, 0, 400, 200), QRect(1000, 0, 400, 200)},
    };
    for (const TMapRow& Row : Rows) {
        // The last argument is the index of the current screen. It is 0 throughout, so the rows on
        // the right monitor also show that the current screen gives way when it does not hold the
        // centre.
        EXPECT_EQ(ScreenMap::ToLogical(Row.Screens, Row.Device, 0), Row.Logical) << Row.Name;
        EXPECT_EQ(ScreenMap::ToDevice(Row.Screens, Row.Logical, 0), Row.Device) << Row.Name;
    }
}

TEST(ScreenMap, LogicalBoundsGoToDevicePixelsAndBackUnchanged)
{
    // The trip is lossless from the logical side because no factor is below 1, so the rounding
    // error shrinks on the way back. At 1.25 an offset of 3 becomes 3.75, rounded to 4, and 4 /
    // 1.25 = 3.2 rounds to 3 again.
    for (const double Factor : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0}) {
        const auto Screens = SideBySide(1, Factor);
        for (int X = 1280; X < 1300; ++X) {
            for (int W = 100; W < 140; ++W) {
                // Top and height are tied to X and W but shifted, so the two axes meet different
                // roundings in one pass.
                const QRect Logical(X, X - 1200, W, W + 7);
                EXPECT_EQ(ScreenMap::ToLogical(Screens, ScreenMap::ToDevice(Screens, Logical, 0), 0), Logical)
                    << "factor " << Factor << " x " << X << " w " << W;
            }
        }
    }
}

TEST(ScreenMap, TheCurrentScreenKeepsARectangleWhoseCentreItHolds)
{
    // Two screens that overlap: the one the window is on wins while it holds the centre.
    const std::vector<TScreen> Screens = {{QRect(0, 0, 1280, 1024), 1.0}, {QRect(0, 0, 2560, 1024), 2.0}};
    // The centre lies on both screens, so the index passed last is all that decides.
    EXPECT_EQ(ScreenMap::ScreenFor(Screens, QRect(100, 100, 50, 50), ScreenMap::TSpace::Device, 1), 1);
    EXPECT_EQ(ScreenMap::ScreenFor(Screens, QRect(100, 100, 50, 50), ScreenMap::TSpace::Device, 0), 0);
    // Nowhere on a screen, it stays on the last screen it overlaps, else on its own.
    EXPECT_EQ(ScreenMap::ScreenFor(SideBySide(1, 2), QRect(2500, 1000, 200, 100), ScreenMap::TSpace::Device, 0), 1);
    // Touching no screen, the rectangle keeps the current index. Without screens there is no index
    // to keep, hence -1 below.
    EXPECT_EQ(ScreenMap::ScreenFor(SideBySide(1, 2), QRect(5000, 5000, 200, 100), ScreenMap::TSpace::Device, 1), 1);
    EXPECT_EQ(ScreenMap::ScreenFor({}, QRect(0, 0, 1, 1), ScreenMap::TSpace::Device, 0), -1);
}

struct TReachRow {
    const char* Name;
    std::vector<TScreen> Screens;
    QRect Frame;
    QRect Expected;
};

TEST(ScreenMap, AFrameOutOfReachMovesOntoTheNearestScreen)
{
    const std::vector<TScreen> One = {{QRect(0, 0, 1280, 1024), 1.0}};
    const std::vector<TScreen> Scaled = {{QRect(0, 0, 1280, 1024), 2.0}};
    // This much of the frame must stay in view: at x 1260 exactly 20 of the 1280 columns are left
    // and the frame stays, at 1261 only 19 are, and it moves to 1280 - 300 = 980.
    const int Grip = 20;
    // Frames are in logical pixels. The screen at scale 2 is 640x512 there, so the frame lands at
    // 640 - 300 = 340 and 512 - 260 = 252; the scaled right monitor ends at 1280 + 640 = 1920,
    // which gives 1920 - 150 = 1770.
    const TReachRow Rows[] = {
        {"on the screen", One, QRect(100, 100, 300, 260), QRect(100, 100, 300, 260)},
        {"its title bar's height showing at the right", One, QRect(1260, 100, 300, 260), QRect(1260, 100, 300, 260)},
        {"less than that at the right", One, QRect(1261, 100, 300, 260), QRect(980, 100, 300, 260)},
        {"on a monitor that is gone", One, QRect(1500, 300, 300, 260), QRect(980, 300, 300, 260)},
        {"title bar above the screen", One, QRect(100, -30, 300, 260), QRect(100, 0, 300, 260)},
        {"title bar showing just below the top", One, QRect(100, 0, 300, 260), QRect(100, 0, 300, 260)},
        {"title bar partly above the top, the rest of it showing", One, QRect(-16, -8, 240, 180),
         QRect(-16, -8, 240, 180)},
        {"only the bottom of the frame showing", One, QRect(100, 1010, 300, 260), QRect(100, 764, 300, 260)},
        {"far off to the top left", One, QRect(-5000, -5000, 300, 260), QRect(0, 0, 300, 260)},
        {"larger than the screen, shrunk to it", One, QRect(3000, 0, 2000, 1500), QRect(0, 0, 1280, 1024)},
        {"gone monitor at scale 2", Scaled, QRect(1500, 300, 300, 260), QRect(340, 252, 300, 260)},
        {"right monitor of two, kept", SideBySide(1, 2), QRect(1380, 75, 150, 130), QRect(1380, 75, 150, 130)},
        {"beyond the scaled right monitor", SideBySide(1, 2), QRect(1930, 75, 150, 130), QRect(1770, 75, 150, 130)},
    };
    for (const TReachRow& Row : Rows)
        EXPECT_EQ(ScreenMap::WithinReach(Row.Screens, Row.Frame, Grip), Row.Expected) << Row.Name;
}

TEST(ScreenMap, TheClientTakesASideQtCanHoldThatMapsBackToTheBounds)
{
    for (const double Factor : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        for (int Logical = 120; Logical < 360; ++Logical) {
            for (const int Frame : {0, 2, 25, 37}) {
                // The outer side in device pixels, Frame included, so the client's exact share is
                // Device - Frame.
                const int Device = qRound(Logical * Factor);
                const int Side = ScreenMap::ClientSide(Device, Frame, Logical, Factor);
                // A lambda, since the message is needed only when a check fails and the loops run
                // thousands of times.
                const auto Where = [&] {
                    return testing::Message() << "factor " << Factor << " logical " << Logical << " frame " << Frame << " side " << Side;
                };
                // Always within a pixel of the frame's exact share, and mapping back exactly.
                EXPECT_LE(std::abs(Side - (Device - Frame)), 1) << Where();
                // At 1.5, logical 121 gives Device 182, and a frame of 25 leaves 157. Sides 156
                // and 157 both map back to 121, while 158 gives 122; of the two, only 156 is a
                // rounded multiple of the factor, 104 * 1.5.
                EXPECT_EQ(qRound((Side + Frame) / Factor), Logical) << Where();
                // At whole factors Qt can always hold it.
                if (Factor == 1.0 || Factor == 2.0) {
                    // At factor 2 an odd frame makes the exact share odd, which no whole logical
                    // size yields: 240 - 25 = 215. Side 214 still maps back, as 239 / 2 = 119.5
                    // rounds to 120.
                    EXPECT_EQ(qRound(qRound(Side / Factor) * Factor), Side) << Where();
                }
            }
        }
    }
}

TEST(ScreenMap, ARectangleGoesThereAndBackThroughTheSameScreen)
{
    // The scaled left monitor's logical area is (0, 0, 640, 512); a frame at its right edge
    // is, in device pixels, mostly on the right-hand monitor, which maps it at factor 1.
    const auto Screens = SideBySide(2, 1);
    struct TRow {
        const char* Name;
        QRect Logical;
        int Screen;
        QRect Device;
    };
    const TRow Rows[] = {
        {"the scaled monitor's top-right corner", QRect(490, 150, 150, 130), 0, QRect(980, 300, 300, 260)},
        {"reaching past its device area", QRect(590, 100, 151, 130), 0, QRect(1180, 200, 302, 260)},
        {"on the unscaled monitor", QRect(1180, 200, 302, 260), 1, QRect(1180, 200, 302, 260)},
    };
    for (const TRow& Row : Rows) {
        const QRect Device = ScreenMap::ToDeviceOn(Screens, Row.Logical, Row.Screen);
        EXPECT_EQ(Device, Row.Device) << Row.Name;
        EXPECT_EQ(ScreenMap::ToLogicalOn(Screens, Device, Row.Screen), Row.Logical) << Row.Name;
    }
    // Read back by where it lies in device pixels, the second is the right-hand monitor's.
    EXPECT_EQ(ScreenMap::ToLogical(Screens, QRect(1180, 200, 302, 260), 0), QRect(1180, 200, 302, 260));
    // No such screen: as it is.
    EXPECT_EQ(ScreenMap::ToDeviceOn(Screens, QRect(10, 20, 30, 40), 2), QRect(10, 20, 30, 40));
    EXPECT_EQ(ScreenMap::ToLogicalOn(Screens, QRect(10, 20, 30, 40), -1), QRect(10, 20, 30, 40));
}

} // namespace
