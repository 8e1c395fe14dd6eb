#include "platform/SizeHints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Words = std::vector<std::uint32_t>;

// WM_NORMAL_HINTS as Qt writes them when it scales: flags (USPosition, USSize, PResizeInc,
// PBaseSize, PWinGravity), position, size, minimum, maximum, increment, aspects, base, gravity.
Words QtHints(std::uint32_t Increment, std::uint32_t BaseWidth, std::uint32_t BaseHeight)
{
    return {0x343, 300, 250, 319, 258, 0, 0, 0, 0, Increment, Increment, 0, 0, 0, 0, BaseWidth, BaseHeight, 10};
}

TEST(SizeHints, DecodesTheWholePropertyAndNothingElse)
{
    const auto Hints = SizeHints::Decode(QtHints(2, 3, 0));
    ASSERT_TRUE(Hints);
    EXPECT_EQ(Hints->Flags, 0x343u);
    EXPECT_EQ(Hints->Increment, QSize(2, 2));
    EXPECT_EQ(Hints->Base, QSize(3, 0));

    // Short or long, it is not the property the manager reads.
    EXPECT_FALSE(SizeHints::Decode(Words(17, 0)));
    EXPECT_FALSE(SizeHints::Decode(Words(19, 0)));
    EXPECT_FALSE(SizeHints::Decode({}));
    // A side beyond X's 16 bits (any client may write any CARD32) reads as the largest.
    Words Huge = QtHints(0xffffffffu, 0x80000000u, 7);
    EXPECT_EQ(SizeHints::Decode(Huge)->Increment, QSize(65535, 65535));
    EXPECT_EQ(SizeHints::Decode(Huge)->Base, QSize(65535, 7));
}

TEST(SizeHints, TakesOutOnlyStepsLargerThanOnePixel)
{
    const auto Dropped = SizeHints::WithoutSteps(QtHints(2, 3, 1));
    ASSERT_TRUE(Dropped);
    EXPECT_EQ(*Dropped, QtHints(1, 3, 1));
    // Steps of one, no steps flagged, or not the whole property: nothing to write.
    EXPECT_FALSE(SizeHints::WithoutSteps(QtHints(1, 0, 0)));
    Words Unflagged = QtHints(2, 0, 0);
    Unflagged[0] &= ~SizeHints::ResizeIncrementFlag;
    EXPECT_FALSE(SizeHints::WithoutSteps(Unflagged));
    EXPECT_FALSE(SizeHints::WithoutSteps(Words(12, 2)));
}

TEST(SizeHints, AClientIsOnTheStepsFromTheBase)
{
    struct TRow {
        QSize Client;
        Words Hints;
        bool OnSteps;
    };
    Words Unflagged = QtHints(2, 0, 0);
    Unflagged[0] &= ~SizeHints::ResizeIncrementFlag;
    Words NoBase = QtHints(2, 1, 1);
    NoBase[0] &= ~SizeHints::BaseSizeFlag;
    const TRow Rows[] = {
        {{400, 332}, QtHints(2, 0, 0), true},
        {{401, 332}, QtHints(2, 0, 0), false},
        {{401, 333}, QtHints(2, 3, 5), true},
        {{401, 333}, QtHints(2, 3, 4), false},
        {{401, 333}, QtHints(1, 0, 0), true},
        {{401, 333}, Unflagged, true},
        // Without PBaseSize, the base written is not the one the manager uses.
        {{401, 333}, NoBase, false},
        // A base larger than the client: the manager would grow it.
        {{2, 2}, QtHints(2, 4, 4), false},
        {{300, 259}, QtHints(3, 0, 1), true},
    };
    for (const TRow& Row : Rows)
        EXPECT_EQ(SizeHints::OnSteps(Row.Client, *SizeHints::Decode(Row.Hints)), Row.OnSteps) << Row.Client.width() << "x" << Row.Client.height();
}

TEST(SizeHints, QtStepsAreItsFactorRounded)
{
    const std::pair<double, int> Rows[] = {{0.4, 0}, {0.5, 1}, {1.0, 1}, {1.25, 1}, {1.5, 2}, {1.75, 2}, {2.0, 2}, {2.5, 3}, {3.0, 3}};
    for (const auto& [Factor, Step] : Rows)
        EXPECT_EQ(SizeHints::Step(Factor), Step) << Factor;
}

TEST(SizeHints, TheBasePutsTheClientOnQtsSteps)
{
    struct TRow {
        int Client;
        double Factor;
        std::optional<int> Base;
    };
    const TRow Rows[] = {
        // Every size is on steps of one.
        {333, 1.0, 0},
        {333, 1.25, 0},
        // At 1.5 the scaled bases run 0, 2, 3, 5: an odd client takes 2 (3 device pixels).
        {392, 1.5, 0},
        {393, 1.5, 2},
        // At a whole factor every scaled base is a whole number of steps: none fits an odd one.
        {400, 2.0, 0},
        {401, 2.0, std::nullopt},
        {299, 3.0, std::nullopt},
        {300, 3.0, 0},
        // At 2.5, steps of 3 and scaled bases 0, 3, 5, 8, 10: remainders 0, 0, 2, 2, 1.
        {302, 2.5, 2},
        {301, 2.5, 4},
        // At 1.75, steps of 2 and scaled bases 0, 2, 4, 5: an odd client takes 3.
        {101, 1.75, 3},
        // A client smaller than every base that would fit.
        {1, 1.5, std::nullopt},
        {0, 1.5, std::nullopt},
    };
    for (const TRow& Row : Rows)
        EXPECT_EQ(SizeHints::Base(Row.Client, Row.Factor), Row.Base) << Row.Client << " at " << Row.Factor;
    EXPECT_EQ(SizeHints::Base(QSize(393, 392), 1.5), QSize(2, 0));
    EXPECT_EQ(SizeHints::Base(QSize(401, 400), 2.0), std::nullopt);
}

TEST(SizeHints, ABaseFoundIsOneTheHintsAllow)
{
    // Whatever base is chosen, the hints Qt writes with it hold the client as it is.
    for (const double Factor : {1.5, 1.75, 2.0, 2.5, 3.0}) {
        for (int Client = 1; Client < 400; ++Client) {
            const auto Base = SizeHints::Base(Client, Factor);
            if (!Base)
                continue;
            const auto Step = static_cast<std::uint32_t>(SizeHints::Step(Factor));
            const auto Scaled = static_cast<std::uint32_t>(qRound(*Base * Factor));
            EXPECT_TRUE(SizeHints::OnSteps(QSize(Client, Client), *SizeHints::Decode(QtHints(Step, Scaled, Scaled))))
                << Client << " at " << Factor;
        }
    }
}

} // namespace
