#include "platform/X11Present.h"

#include "platform/SharedMemory.h"

#include <QGuiApplication>

#include <xcb/shm.h>

#include <algorithm>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {
xcb_connection_t* QtConnection()
{
    auto* X11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return X11 ? X11->connection() : nullptr;
}

const xcb_visualtype_t* FindVisual(const xcb_setup_t* Setup, xcb_visualid_t Id, std::uint8_t& Depth)
{
    for (auto S = xcb_setup_roots_iterator(Setup); S.rem; xcb_screen_next(&S)) {
        for (auto D = xcb_screen_allowed_depths_iterator(S.data); D.rem; xcb_depth_next(&D)) {
            for (auto V = xcb_depth_visuals_iterator(D.data); V.rem; xcb_visualtype_next(&V)) {
                if (V.data->visual_id == Id) {
                    Depth = D.data->depth;
                    return V.data;
                }
            }
        }
    }
    return nullptr;
}

/// Whether the server lays out pixels of Depth as 32 bits each, rows padded to 32 bits.
bool ThirtyTwoBitPixels(const xcb_setup_t* Setup, std::uint8_t Depth)
{
    for (auto F = xcb_setup_pixmap_formats_iterator(Setup); F.rem; xcb_format_next(&F)) {
        if (F.data->depth == Depth)
            return F.data->bits_per_pixel == 32 && F.data->scanline_pad == 32;
    }
    return false;
}

/// Copies Rect of Image, row after row, to Into.
void CopyRows(const QImage& Image, const QRect& Rect, std::uint8_t* Into)
{
    const std::size_t Stride = std::size_t(Rect.width()) * 4u;
    for (int Row = 0; Row < Rect.height(); ++Row)
        std::memcpy(Into + Stride * Row, Image.constScanLine(Rect.top() + Row) + Rect.left() * 4, Stride);
}
} // namespace

TX11Present::~TX11Present()
{
    Release();
}

void TX11Present::Release()
{
    // At the end of a run Qt's connection may be gone already; nothing is then sent on it.
    const bool Live = FConnection && FConnection == QtConnection() && !xcb_connection_has_error(FConnection);
    DropSegment(Live);
    if (FGc != XCB_NONE && Live)
        xcb_free_gc(FConnection, FGc);
    FGc = XCB_NONE;
    FWindow = XCB_WINDOW_NONE;
    FTakes = false;
}

bool TX11Present::Takes(xcb_window_t Window, const QImage& Image)
{
    if (Window == XCB_WINDOW_NONE)
        return false;
    // Qt keeps one connection for the run: it is looked up again only for another window.
    if (!FConnection || Window != FWindow) {
        xcb_connection_t* C = QtConnection();
        if (!C)
            return false;
        Release();
        FConnection = C;
        FWindow = Window;
        TXcbReply<xcb_get_window_attributes_reply_t> Attributes(
            xcb_get_window_attributes_reply(C, xcb_get_window_attributes(C, Window), nullptr));
        const xcb_setup_t* Setup = xcb_get_setup(C);
        const xcb_visualtype_t* Visual = Attributes ? FindVisual(Setup, Attributes->visual, FDepth) : nullptr;
        // Qt's images hold 0xAARRGGBB words in the host's order: the server must take exactly
        // that, a true-colour visual with red, green and blue in those bits, 32-bit pixels, and
        // its image byte order the host's.
        const bool HostLsbFirst = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
        FTakes = Visual && Visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && Visual->red_mask == 0xff0000u
                 && Visual->green_mask == 0xff00u && Visual->blue_mask == 0xffu && (FDepth == 24 || FDepth == 32)
                 && ThirtyTwoBitPixels(Setup, FDepth)
                 && (Setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) == HostLsbFirst;
        if (FTakes) {
            FGc = xcb_generate_id(C);
            const std::uint32_t NoExposures = 0;
            xcb_create_gc(C, FGc, Window, XCB_GC_GRAPHICS_EXPOSURES, &NoExposures);
            const std::uint32_t MaxRequest = xcb_get_maximum_request_length(C) * 4u;
            constexpr std::uint32_t Header = sizeof(xcb_put_image_request_t);
            FMaxData = MaxRequest > Header ? MaxRequest - Header : 0;
            // A server that cannot take one pixel a request is not one to send to.
            FTakes = FMaxData >= 4;
        }
    }
    // A 24-bit window ignores the top byte, which then may hold anything; a 32-bit one takes it
    // as premultiplied alpha.
    const QImage::Format Format = Image.format();
    const bool Words = Format == QImage::Format_RGB32 || Format == QImage::Format_ARGB32_Premultiplied
                       || (FDepth == 24 && Format == QImage::Format_ARGB32);
    return FTakes && Words;
}

void TX11Present::PutDown(const QImage& Image, const QRect& Rect)
{
    const std::uint32_t Stride = std::uint32_t(Rect.width()) * 4u;
    const int RowsAPut = int(std::clamp<std::uint32_t>(FMaxData / Stride, 1u, std::uint32_t(Rect.height())));
    for (int Top = Rect.top(); Top <= Rect.bottom(); Top += RowsAPut) {
        const QRect Part(Rect.left(), Top, Rect.width(), std::min(RowsAPut, Rect.bottom() + 1 - Top));
        FRows.resize(std::size_t(Stride) * Part.height());
        CopyRows(Image, Part, FRows.data());
        xcb_put_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, FWindow, FGc, std::uint16_t(Part.width()),
                      std::uint16_t(Part.height()), std::int16_t(Part.left()), std::int16_t(Part.top()), 0, FDepth,
                      std::uint32_t(FRows.size()), FRows.data());
    }
}

void TX11Present::WaitForHalf(int Half)
{
    if (!FReadPending[Half])
        return;
    // Sent after the half's last put: by the time it is answered, the server has read them.
    std::free(xcb_get_input_focus_reply(FConnection, FRead[Half], nullptr));
    FReadPending[Half] = false;
}

void TX11Present::DropSegment(bool Live)
{
    // The server keeps its own mapping until the detach, which follows every put from it.
    for (int Half : {0, 1}) {
        if (FReadPending[Half] && Live)
            xcb_discard_reply(FConnection, FRead[Half].sequence);
        FReadPending[Half] = false;
    }
    if (!FShared)
        return;
    if (Live)
        xcb_shm_detach(FConnection, FSegment);
    munmap(FShared, 2 * FHalfSize);
    FShared = nullptr;
    FHalfSize = 0;
}

bool TX11Present::MakeSegment(std::size_t Bytes)
{
    DropSegment(true);
    // Room in a half for twice what is asked, so that a tick a little larger than the last
    // makes no new segment.
    const std::size_t Page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t Half = (std::max(2 * Bytes, HalfAtLeast) + Page - 1) / Page * Page;
    const int Fd = memfd_create("tokei-pixels", MFD_CLOEXEC);
    if (Fd < 0 || ftruncate(Fd, off_t(2 * Half)) != 0) {
        if (Fd >= 0)
            close(Fd);
        FSharing = 0;
        return false;
    }
    void* Memory = mmap(nullptr, 2 * Half, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
    if (Memory == MAP_FAILED) {
        close(Fd);
        FSharing = 0;
        return false;
    }
    // xcb passes the descriptor on and closes it.
    const std::uint32_t Segment = xcb_generate_id(FConnection);
    TXcbReply<xcb_generic_error_t> Error(
        xcb_request_check(FConnection, xcb_shm_attach_fd_checked(FConnection, Segment, Fd, 1)));
    if (Error) {
        munmap(Memory, 2 * Half);
        FSharing = 0;
        return false;
    }
    FSegment = Segment;
    FShared = static_cast<std::uint8_t*>(Memory);
    FHalfSize = Half;
    FHalf = 0;
    FFilled = 0;
    return true;
}

bool TX11Present::RoomFor(std::size_t Bytes, std::size_t& Offset)
{
    if (FSharing < 0) {
        TXcbReply<xcb_shm_query_version_reply_t> Version(
            xcb_shm_query_version_reply(FConnection, xcb_shm_query_version(FConnection), nullptr));
        // Segments are passed as file descriptors from version 1.2 on; a server on another
        // machine cannot map them and refuses the attach below.
        FSharing = !SharedMemory::UserRefused() && Version
                   && (Version->major_version > 1 || (Version->major_version == 1 && Version->minor_version >= 2));
    }
    if (!FSharing)
        return false;
    if ((!FShared || Bytes > FHalfSize) && !MakeSegment(Bytes))
        return false;
    if (FFilled + Bytes > FHalfSize) {
        // This half is full: what tells that the server has read it goes after its last put,
        // and the other half, read long ago, is filled next.
        FRead[FHalf] = xcb_get_input_focus(FConnection);
        FReadPending[FHalf] = true;
        FHalf ^= 1;
        FFilled = 0;
        WaitForHalf(FHalf);
    }
    Offset = std::size_t(FHalf) * FHalfSize + FFilled;
    FFilled += Bytes;
    return true;
}

bool TX11Present::PutShared(const QImage& Image, std::size_t Bytes)
{
    std::size_t Offset = 0;
    if (!RoomFor(Bytes, Offset))
        return false;
    for (const QRect& Rect : FWithin) {
        CopyRows(Image, Rect, FShared + Offset);
        xcb_shm_put_image(FConnection, FWindow, FGc, std::uint16_t(Rect.width()), std::uint16_t(Rect.height()), 0, 0,
                          std::uint16_t(Rect.width()), std::uint16_t(Rect.height()), std::int16_t(Rect.left()),
                          std::int16_t(Rect.top()), FDepth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, FSegment,
                          std::uint32_t(Offset));
        Offset += std::size_t(Rect.width()) * Rect.height() * 4u;
    }
    return true;
}

void TX11Present::Put(const QImage& Image, const std::vector<QRect>& Rects)
{
    FWithin.clear();
    std::size_t Bytes = 0;
    for (const QRect& Asked : Rects) {
        const QRect Rect = Asked & Image.rect();
        if (Rect.isEmpty())
            continue;
        FWithin.push_back(Rect);
        Bytes += std::size_t(Rect.width()) * Rect.height() * 4u;
    }
    if (Bytes == 0)
        return;
    if (!PutShared(Image, Bytes)) {
        for (const QRect& Rect : FWithin)
            PutDown(Image, Rect);
    }
    xcb_flush(FConnection);
}
