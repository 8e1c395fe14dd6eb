#pragma once

#include "platform/XcbHandles.h"

#include <QImage>
#include <QRect>

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/// Sends rectangles of a window's backing image straight to its X11 window, so that what goes
/// to the display is only what changed. Qt's own flush of a region sends its bounding box's
/// pixels twice over (up to a pixmap of its own, then copied to the window through a clip), and
/// through shared memory it waits for the server before every paint.
///
/// The rectangles go through a shared-memory segment of the presenter's own where the server
/// takes one, down the socket otherwise, one PutImage a rectangle. The segment has two halves,
/// filled in turn, tick after tick: when one is full, a request sent after its last put is
/// answered once the server has read it all, and the other half is filled meanwhile. A half is
/// written again only after that answer, which has long come by then; so the segment is never
/// written while the server may read it, and the answers wake the program once in several ticks,
/// not at each.
class TX11Present {
public:
    TX11Present() = default;
    ~TX11Present();
    TX11Present(const TX11Present&) = delete;
    TX11Present& operator=(const TX11Present&) = delete;

    /// Whether Window, on Qt's connection, takes Image's pixels as they lie in memory: not
    /// where its visual has another depth, channel order or byte order, or where there is no
    /// X11 connection; the caller then flushes as before. Learned once per window.
    bool Takes(xcb_window_t Window, const QImage& Image);

    /// Sends Rects, in device pixels of Image, to the same place in the window that the last
    /// Takes accepted Image for.
    void Put(const QImage& Image, const std::vector<QRect>& Rects);

    /// The least bytes a half of the segment holds: several ticks of a small window.
    static constexpr std::size_t HalfAtLeast = 128 * 1024;

private:
    void PutDown(const QImage& Image, const QRect& Rect);
    /// Puts the rectangles of the put under way through the segment; false where there is none
    /// to be had.
    bool PutShared(const QImage& Image, std::size_t Bytes);
    /// The offset of Bytes in the segment that the server no longer reads; false where there is
    /// no segment to be had.
    bool RoomFor(std::size_t Bytes, std::size_t& Offset);
    /// Makes a segment whose halves hold at least Bytes each; false where there is none.
    bool MakeSegment(std::size_t Bytes);
    /// Waits for the answer that tells the server has read Half.
    void WaitForHalf(int Half);
    /// Lets the segment go; on Qt's connection too where it is Live.
    void DropSegment(bool Live);
    void Release();

    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FWindow = XCB_WINDOW_NONE;
    xcb_gcontext_t FGc = XCB_NONE;
    std::uint8_t FDepth = 0;
    bool FTakes = false;
    // Bytes of pixels one request may carry.
    std::uint32_t FMaxData = 0;
    std::vector<std::uint8_t> FRows;
    // The rectangles of the put under way, within the image.
    std::vector<QRect> FWithin;

    // The shared segment: the server's name for it, its memory and the size of a half; whether
    // the server offers shared memory at all (unknown until first asked); the half being filled
    // and how much of it is; and for each half, the request whose answer tells that the server
    // has read what was put from it.
    std::uint32_t FSegment = 0;
    std::uint8_t* FShared = nullptr;
    std::size_t FHalfSize = 0;
    int FSharing = -1;
    int FHalf = 0;
    std::size_t FFilled = 0;
    bool FReadPending[2] = {false, false};
    xcb_get_input_focus_cookie_t FRead[2]{};
};
