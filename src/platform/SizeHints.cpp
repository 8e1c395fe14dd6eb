#include "platform/SizeHints.h"

#include <QtGlobal>

namespace SizeHints {
namespace {
// Where the fields lie in the property: flags, then x, y, width, height (unused), the minimum,
// the maximum, the increment, the aspects, the base, the gravity.
constexpr int FlagsWord = 0;
constexpr int IncrementWord = 9;
constexpr int BaseWord = 15;
} // namespace

std::optional<THints> Decode(const std::vector<std::uint32_t>& Words)
{
    if (Words.size() != WordCount)
        return std::nullopt;
    THints Hints;
    Hints.Flags = Words[FlagsWord];
    // Sides are CARD32 that any client may set: read as ints only within X's 16 bits.
    auto Side = [&](int Word) { return static_cast<int>(std::min<std::uint32_t>(Words[static_cast<size_t>(Word)], 65535)); };
    Hints.Increment = QSize(Side(IncrementWord), Side(IncrementWord + 1));
    Hints.Base = QSize(Side(BaseWord), Side(BaseWord + 1));
    return Hints;
}

std::optional<std::vector<std::uint32_t>> WithoutSteps(const std::vector<std::uint32_t>& Words)
{
    const auto Hints = Decode(Words);
    if (!Hints || !(Hints->Flags & ResizeIncrementFlag) || Hints->Increment == QSize(1, 1))
        return std::nullopt;
    std::vector<std::uint32_t> Changed = Words;
    Changed[IncrementWord] = Changed[IncrementWord + 1] = 1;
    return Changed;
}

bool OnSteps(QSize Client, const THints& Hints)
{
    if (!(Hints.Flags & ResizeIncrementFlag))
        return true;
    // ICCCM: without a base size, the minimum stands for it; Qt writes a base with its steps.
    const QSize Base = (Hints.Flags & BaseSizeFlag) ? Hints.Base : QSize(0, 0);
    auto Fits = [](int Side, int From, int Step) { return Step <= 1 || (Side >= From && (Side - From) % Step == 0); };
    return Fits(Client.width(), Base.width(), Hints.Increment.width()) &&
           Fits(Client.height(), Base.height(), Hints.Increment.height());
}

int Step(double Factor)
{
    // Qt scales a step of one logical pixel as a size: QSize times the factor, rounded.
    return qRound(1.0 * Factor);
}

std::optional<int> Base(int Client, double Factor)
{
    const int Steps = Step(Factor);
    if (Steps <= 1)
        return 0;
    if (Client < 1)
        return std::nullopt;
    // Scaled bases of consecutive B differ by the factor, so among a few steps' worth of them
    // every remainder that can come up has come up.
    for (int B = 0; B <= 4 * Steps; ++B) {
        const int Scaled = qRound(B * Factor);
        if (Scaled > Client)
            break;
        if ((Client - Scaled) % Steps == 0)
            return B;
    }
    return std::nullopt;
}

std::optional<QSize> Base(QSize Client, double Factor)
{
    const auto W = Base(Client.width(), Factor);
    const auto H = Base(Client.height(), Factor);
    if (!W || !H)
        return std::nullopt;
    return QSize(*W, *H);
}

} // namespace SizeHints
