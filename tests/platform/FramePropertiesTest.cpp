/*
 * Tries the reading of window properties on values built in memory, each an item width plus a list
 * of 32-bit numbers. The decoders for the frame extents, the check window and the manager's list
 * come first, with both well-formed and malformed input, then the geometry of a frame window
 * around its client. The last test hands such results, gathered in one evidence record, to the
 * function that decides which of them gives the frame.
 */
#include "platform/FrameProperties.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using FrameProperties::TListing;
using FrameProperties::TProperty;

// The list is taken by value so that it can be moved into the property. The first member is the
// item width in bits; rows that need a malformed property build one directly with 8 or 0 there.
TProperty Cardinals(std::vector<std::uint32_t> Items)
{
    return {32, std::move(Items)};
}

TEST(FrameProperties, ExtentsAreReadOnlyWhereAManagerCouldHaveDrawnThem)
{
    const QSize Screen(1280, 1024);
    struct TRow {
        const char* Name;
        std::optional<TProperty> Value;
        std::optional<QSize> Screen;
        // No value means the property is not believed. That differs from QMargins(), which is a
        // valid frame of no width.
        std::optional<QMargins> Expected;
    };
    // Opposite sides are limited by their sum: 640 + 640 = 1280 still fits the width, 640 + 641 =
    // 1281 does not, and 1000 + 25 = 1025 is over the height of 1024. A side of 0xffffffff would
    // be -1 as a signed int and must not come through as a negative margin.
    const TRow Rows[] = {
        // Left, right, top, bottom in the property; QMargins takes left, top, right, bottom.
        {"openbox's", Cardinals({1, 1, 20, 5}), Screen, QMargins(1, 20, 1, 5)},
        {"none at all", Cardinals({0, 0, 0, 0}), Screen, QMargins()},
        {"as wide as the screen", Cardinals({640, 640, 0, 0}), Screen, QMargins(640, 0, 640, 0)},
        {"wider than the screen", Cardinals({640, 641, 0, 0}), Screen, std::nullopt},
        {"higher than the screen", Cardinals({0, 0, 1000, 25}), Screen, std::nullopt},
        {"a side meant as negative", Cardinals({0xffffffffu, 1, 20, 5}), Screen, std::nullopt},
        {"the largest positive side", Cardinals({0x7fffffffu, 0, 0, 0}), Screen, std::nullopt},
        {"three sides", Cardinals({1, 1, 20}), Screen, std::nullopt},
        {"five sides", Cardinals({1, 1, 20, 5, 0}), Screen, std::nullopt},
        {"in 8-bit items", TProperty{8, {}}, Screen, std::nullopt},
        {"no property", std::nullopt, Screen, std::nullopt},
        {"no screen size", Cardinals({1, 1, 20, 5}), std::nullopt, std::nullopt},
    };
    for (const TRow& Row : Rows)
        EXPECT_EQ(FrameProperties::Extents(Row.Value, Row.Screen), Row.Expected) << Row.Name;
}

TEST(FrameProperties, TheCheckWindowAndTheManagersList)
{
    // An id is taken only from exactly one 32-bit item; zero stands for no check window.
    EXPECT_EQ(FrameProperties::CheckWindow(Cardinals({0x600001})), 0x600001u);
    EXPECT_EQ(FrameProperties::CheckWindow(Cardinals({})), 0u);
    EXPECT_EQ(FrameProperties::CheckWindow(Cardinals({1, 2})), 0u);
    EXPECT_EQ(FrameProperties::CheckWindow(TProperty{8, {}}), 0u);
    EXPECT_EQ(FrameProperties::CheckWindow(std::nullopt), 0u);

    EXPECT_EQ(FrameProperties::Listing(Cardinals({300, 301, 302}), 301), TListing::Listed);
    EXPECT_EQ(FrameProperties::Listing(Cardinals({300, 302}), 301), TListing::Unlisted);
    // An empty list says the manager offers nothing; a missing one says nothing.
    EXPECT_EQ(FrameProperties::Listing(Cardinals({}), 301), TListing::Unlisted);
    EXPECT_EQ(FrameProperties::Listing(std::nullopt, 301), TListing::NoList);
    // Width 0 marks a property that is not there, so this counts as no list, although its items
    // are as empty as those of the empty list above.
    EXPECT_EQ(FrameProperties::Listing(TProperty{0, {}}, 301), TListing::NoList);
}

// Each margin is the distance between matching edges. In the first case the left is 102 - 100 = 2,
// the top 125 - 100 = 25, the right 404 - 402 = 2 and the bottom 377 - 375 = 2.
TEST(FrameProperties, TheFrameWindowsEdgesAroundTheClient)
{
    // twm: a title bar and a border of its own, the frame window's border included in Outer.
    EXPECT_EQ(FrameProperties::FrameWindowMargins(QRect(102, 125, 300, 250), QRect(100, 100, 304, 277)),
              QMargins(2, 25, 2, 2));
    EXPECT_EQ(FrameProperties::FrameWindowMargins(QRect(0, 0, 10, 10), QRect(0, 0, 10, 10)), QMargins());
}

TEST(FrameProperties, WhichEvidenceTellsTheFrame)
{
    const QMargins Published(1, 20, 1, 5), Drawn(2, 25, 2, 2);
    struct TRow {
        const char* Name;
        FrameProperties::TEvidence Evidence;
        std::optional<QMargins> Expected;
    };
    // While a manager runs, its published extents win. If there are none, the drawn edges count
    // only when its list leaves extents out; otherwise the answer stays open, as they may still
    // come. Without a manager the published extents are stale, so the drawn edges decide, even
    // when they are all zero.
    const TRow Rows[] = {
        {"a manager's extents", {true, Published, TListing::Listed, Drawn}, Published},
        {"a manager that lists extents, none yet", {true, std::nullopt, TListing::Listed, Drawn}, std::nullopt},
        {"a manager without a list, none yet", {true, std::nullopt, TListing::NoList, Drawn}, std::nullopt},
        {"a manager that offers no extents", {true, std::nullopt, TListing::Unlisted, Drawn}, Drawn},
        {"extents a manager that has gone left", {false, Published, TListing::Listed, Drawn}, Drawn},
        {"back on the root after its manager was killed", {false, Published, TListing::Listed, QMargins()}, QMargins()},
        {"no manager, the tree unreadable", {false, std::nullopt, TListing::NoList, std::nullopt}, std::nullopt},
    };
    for (const TRow& Row : Rows)
        EXPECT_EQ(FrameProperties::Frame(Row.Evidence), Row.Expected) << Row.Name;
}

} // namespace
