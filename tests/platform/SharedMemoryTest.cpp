/*
 * Pins down the rule that a window whose smaller side reaches 800 device pixels keeps Qt's use of
 * X shared memory, while a smaller one has it turned off. The size test and the scale parsing are
 * checked on their own first, then together through ChooseFor, whose only result examined here is
 * the process environment.
 */
#include "platform/SharedMemory.h"

#include "support/ScopedVariable.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <optional>

namespace {

std::optional<QByteArray> Variable(const char* Name)
{
    // qgetenv alone gives an empty array for both an unset and an empty variable, and the cases
    // below must tell them apart.
    return qEnvironmentVariableIsSet(Name) ? std::optional<QByteArray>(qgetenv(Name)) : std::nullopt;
}

TEST(SharedMemory, PaysFromEightHundredDevicePixelsOnTheSmallerSide)
{
    struct TCase {
        int W, H;
        qreal Scale;
        bool Pays;
    };
    // The product is not rounded up: 534 at 1.5 is 801 and pays, 533 is 799.5 and does not.
    const TCase Cases[] = {
        {200, 160, 1, false}, {799, 3000, 1, false}, {800, 800, 1, true},  {3000, 800, 1, true},
        {400, 400, 2, true},  {399, 1000, 2, false}, {534, 534, 1.5, true}, {533, 900, 1.5, false},
        {0, 0, 1, false},     {-900, 900, 1, false},  {1600, 1600, 0.25, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.W << "x" << C.H << " at " << C.Scale);
        EXPECT_EQ(SharedMemory::Pays(QSize(C.W, C.H), C.Scale), C.Pays);
    }
}

TEST(SharedMemory, TheScaleIsQtsFactorWhereItIsANumber)
{
    EXPECT_EQ(SharedMemory::KnownScale("2"), 2);
    EXPECT_EQ(SharedMemory::KnownScale(" 1.5 "), 1.5);
    EXPECT_EQ(SharedMemory::KnownScale(""), 1);
    EXPECT_EQ(SharedMemory::KnownScale("big"), 1);
    // These three parse as numbers, so a successful parse is not enough: a factor must also be
    // positive and finite.
    EXPECT_EQ(SharedMemory::KnownScale("0"), 1);
    EXPECT_EQ(SharedMemory::KnownScale("-2"), 1);
    EXPECT_EQ(SharedMemory::KnownScale("inf"), 1);
}

TEST(SharedMemory, TheChoiceIsLeftInQtsVariableUnlessTheUserMadeIt)
{
    struct TCase {
        std::optional<QByteArray> User, Scale;
        QSize Size;
        std::optional<QByteArray> Result;
    };
    // Unset means shared memory stays on: 400 at scale 2 reaches 800, at 1.5 only 600. A user's
    // value survives whatever the size, even an empty one.
    const TCase Cases[] = {
        {std::nullopt, std::nullopt, {200, 160}, "1"},
        {std::nullopt, std::nullopt, {1600, 1600}, std::nullopt},
        {std::nullopt, std::nullopt, {}, "1"},
        {std::nullopt, "2", {400, 400}, std::nullopt},
        {std::nullopt, "1.5", {400, 400}, "1"},
        {"1", std::nullopt, {1600, 1600}, "1"},
        {"0", std::nullopt, {200, 160}, "0"},
        {"", std::nullopt, {200, 160}, ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << "user " << (C.User ? C.User->constData() : "(unset)") << ", scale "
                                        << (C.Scale ? C.Scale->constData() : "(unset)") << ", " << C.Size.width() << "x"
                                        << C.Size.height());
        const TScopedVariable User("QT_XCB_NO_MITSHM", C.User);
        const TScopedVariable Scale("QT_SCALE_FACTOR", C.Scale);
        // Both variables must be in place by now, since the outcome depends on them.
        SharedMemory::ChooseFor(C.Size);
        EXPECT_EQ(Variable("QT_XCB_NO_MITSHM"), C.Result);
    }
}

} // namespace
