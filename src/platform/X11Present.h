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
/// A few pixels go down the socket, one PutImage a rectangle. Many go through a shared-memory
/// segment of the presenter's own: the rectangles are copied into it one after another and put
/// from there, and the server's answer to one request sent after them tells, by the next put,
/// that it has read them, so the segment is never written while the server may read it.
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

    /// Bytes of pixels from which a put goes through shared memory rather than the socket.
    static constexpr std::size_t SharedFrom = 32 * 1024;

private:
    void PutDown(const QImage& Image, const QRect& Rect);
    /// Puts Rects through the segment; false where there is none to be had.
    bool PutShared(const QImage& Image, std::size_t Bytes);
    /// A segment of at least Bytes that the server no longer reads; false where there is none.
    bool SegmentFor(std::size_t Bytes);
    void WaitForServer();
    void DropSegment();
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

    // The shared segment: the server's name for it, its memory and size; whether the server
    // offers shared memory at all (unknown until first asked), and the request whose answer
    // tells that the server has read the last put.
    std::uint32_t FSegment = 0;
    std::uint8_t* FShared = nullptr;
    std::size_t FSharedSize = 0;
    int FSharing = -1;
    bool FReadPending = false;
    xcb_get_input_focus_cookie_t FRead{};
};
