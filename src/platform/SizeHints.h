#pragma once

#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

/// The size hints of a window (WM_NORMAL_HINTS) as the window manager reads them, and the base
/// size that keeps a client's size on the steps Qt asks for.
///
/// When it scales, Qt asks the manager for client sizes of the base size plus a whole number of
/// steps, a step being its factor rounded (one logical pixel), and writes these hints whenever
/// it sets a geometry or the window changes screen. A manager rounds the client to them; a base
/// size chosen for the client's size makes that rounding change nothing.
namespace SizeHints {

/// The fields of WM_NORMAL_HINTS this program reads and writes, in the window system's pixels.
struct THints {
    std::uint32_t Flags = 0;
    QSize Base;      // valid where Flags holds PBaseSize
    QSize Increment; // valid where Flags holds PResizeInc
};

constexpr std::uint32_t BaseSizeFlag = 1u << 8;      // PBaseSize
constexpr std::uint32_t ResizeIncrementFlag = 1u << 6; // PResizeInc
/// How many 32-bit words the property holds (ICCCM's 18, win gravity included).
constexpr int WordCount = 18;

/// The hints in Words, the property's 32-bit values; nothing unless they are the whole of it.
std::optional<THints> Decode(const std::vector<std::uint32_t>& Words);

/// Words with the steps taken out: a step of one pixel each way, so that the manager takes the
/// client's size as it is asked. Nothing where there is nothing to change (no steps, or steps of
/// one already, or not the whole property).
std::optional<std::vector<std::uint32_t>> WithoutSteps(const std::vector<std::uint32_t>& Words);

/// Whether a client of Client device pixels is one Hints allow as it is: on their steps from
/// their base (where they give steps larger than one pixel).
bool OnSteps(QSize Client, const THints& Hints);

/// Qt's step at Factor, in the window system's pixels: one logical pixel, rounded as Qt rounds a
/// size (to the nearest, halves up); none below a factor of one half.
int Step(double Factor);

/// The base side, in logical pixels, that puts a client side of Client device pixels on Qt's
/// steps at Factor: the smallest B for which Client less B scaled and rounded is a whole number
/// of steps, and which does not exceed Client. 0 where every size is on the steps; nothing where
/// none fits (at a whole factor, every scaled base is a whole number of steps).
std::optional<int> Base(int Client, double Factor);

/// Base for both sides; nothing where either has none.
std::optional<QSize> Base(QSize Client, double Factor);

} // namespace SizeHints
