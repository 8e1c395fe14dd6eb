/*
 * Decodes window manager properties into the margins of a window's frame. Extents, CheckWindow and
 * Listing answer a missing or misshapen value with nullopt, 0 or NoList. Frame then chooses
 * between the published extents and the frame window's margins, or gives neither.
 */
#include "platform/FrameProperties.h"

#include <limits>

namespace FrameProperties {

std::optional<QMargins> Extents(const std::optional<TProperty>& Value, const std::optional<QSize>& Screen)
{
    if (!Value || Value->Format != 32 || Value->Items.size() != 4 || !Screen)
        return std::nullopt;
    // The property lists left, right, top, bottom, as 32-bit values a client may have meant as
    // signed: read in 64 bits, a negative side is a value above INT32_MAX.
    const qint64 Left = Value->Items[0], Right = Value->Items[1], Top = Value->Items[2], Bottom = Value->Items[3];
    constexpr qint64 MaxSide = std::numeric_limits<int32_t>::max();
    if (Left > MaxSide || Right > MaxSide || Top > MaxSide || Bottom > MaxSide)
        return std::nullopt;
    // Added in 64 bits, two sides near INT32_MAX cannot overflow. On a screen 1920 wide, 1000 +
    // 920 passes and 1000 + 921 does not.
    if (Left + Right > Screen->width() || Top + Bottom > Screen->height())
        return std::nullopt;
    // QMargins takes left, top, right, bottom, so the middle two swap places.
    return QMargins(static_cast<int>(Left), static_cast<int>(Top), static_cast<int>(Right), static_cast<int>(Bottom));
}

std::uint32_t CheckWindow(const std::optional<TProperty>& Value)
{
    if (!Value || Value->Format != 32 || Value->Items.size() != 1)
        return 0;
    return Value->Items.front();
}

TListing Listing(const std::optional<TProperty>& Value, std::uint32_t Feature)
{
    if (!Value || Value->Format != 32)
        return TListing::NoList;
    for (const std::uint32_t Item : Value->Items) {
        if (Item == Feature)
            return TListing::Listed;
    }
    // An empty list ends here too, as Unlisted, not NoList.
    return TListing::Unlisted;
}

QMargins FrameWindowMargins(const QRect& Client, const QRect& Outer)
{
    return QMargins(Client.left() - Outer.left(), Client.top() - Outer.top(), Outer.right() - Client.right(),
                    Outer.bottom() - Client.bottom());
}

std::optional<QMargins> Frame(const TEvidence& Evidence)
{
    if (Evidence.ManagerRuns) {
        if (Evidence.Published)
            return Evidence.Published;
        // NoList also leaves the frame unknown: only a list without the feature lets the frame
        // window decide.
        if (Evidence.ExtentsListing != TListing::Unlisted)
            return std::nullopt;
    }
    return Evidence.FrameWindow;
}

} // namespace FrameProperties
