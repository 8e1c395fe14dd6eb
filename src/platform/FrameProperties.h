#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

/// What the window manager's properties say about a window's frame, decoded from their values
/// alone: no display is needed, so that every rule here is tested by table.
namespace FrameProperties {

/// A property's value as the X server returns it: its format (8, 16 or 32 bits an item) and,
/// for format 32, its items.
struct TProperty {
    int Format = 0;
    std::vector<std::uint32_t> Items;
};

/// Whether _NET_SUPPORTED lists a feature, or is not there (or not a list of atoms) at all.
enum class TListing { Listed, Unlisted, NoList };

/// The extents in a _NET_FRAME_EXTENTS value (left, right, top, bottom), if they are ones a
/// window manager could have drawn on a screen of Screen. Any client may set the property: a
/// side above INT32_MAX (one meant as negative), or a frame wider or higher than the whole
/// screen, is no frame at all; nor is any frame where the screen's size is not known.
std::optional<QMargins> Extents(const std::optional<TProperty>& Value, const std::optional<QSize>& Screen);

/// The window a _NET_SUPPORTING_WM_CHECK value names; 0 where it names none.
std::uint32_t CheckWindow(const std::optional<TProperty>& Value);

/// Whether a _NET_SUPPORTED value lists Feature.
TListing Listing(const std::optional<TProperty>& Value, std::uint32_t Feature);

/// The frame a manager's frame window draws: how far the outer edges of its rectangle Outer
/// (border included) lie from the client's, Client; both in root coordinates.
QMargins FrameWindowMargins(const QRect& Client, const QRect& Outer);

/// What is known of the frame around a window at one moment.
struct TEvidence {
    /// An EWMH manager runs: the root's check window names itself.
    bool ManagerRuns = false;
    /// The plausible extents on the window, if any (see Extents).
    std::optional<QMargins> Published;
    /// Whether the manager's list names _NET_FRAME_EXTENTS.
    TListing ExtentsListing = TListing::NoList;
    /// The frame window's margins (FrameWindowMargins); none while the window is not
    /// reparented; nothing where they could not be read.
    std::optional<QMargins> FrameWindow;
};

/// The frame around the window. Extents are true only while the manager that published them
/// runs: one that has gone leaves its last ones on the window, and the window back on the root
/// (when it was killed) or in the frame of a manager that publishes none (twm after it). While a
/// manager that may publish extents runs and has published none yet, the frame is not known, as
/// its frame window may hold borders it does not draw (mutter's). Elsewhere the frame window
/// tells.
std::optional<QMargins> Frame(const TEvidence& Evidence);

} // namespace FrameProperties
