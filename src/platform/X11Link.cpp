/*
 * Queries and changes X11 window properties and geometry over the connection in TLink, leaving
 * most decoding of the values to FrameProperties and SizeHints. Reads follow one pattern: a
 * request returns a cookie, PropertyReply waits for its answer, and Value turns that into a
 * TProperty. Where two answers are wanted and neither request depends on the other, both are sent
 * before the first wait, to save a round trip. The functions keep no state of their own;
 * InternAtoms has to fill TLink's atoms before the others can name their properties. A window can
 * vanish between two requests, so a failed reply yields an empty result.
 */
#include "platform/X11Link.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace X11Link {

TAtoms InternAtoms(xcb_connection_t* C)
{
    // An atom whose reply fails keeps its default, XCB_ATOM_NONE.
    TAtoms A;
    const std::pair<xcb_atom_t*, const char*> Names[] = {{&A.FrameExtents, "_NET_FRAME_EXTENTS"},
                                                         {&A.RequestFrameExtents, "_NET_REQUEST_FRAME_EXTENTS"},
                                                         {&A.Supported, "_NET_SUPPORTED"},
                                                         {&A.SupportingWmCheck, "_NET_SUPPORTING_WM_CHECK"}};
    xcb_intern_atom_cookie_t Cookies[std::size(Names)];
    for (size_t I = 0; I < std::size(Names); ++I)
        Cookies[I] = xcb_intern_atom(C, 0, static_cast<uint16_t>(std::strlen(Names[I].second)), Names[I].second);
    for (size_t I = 0; I < std::size(Names); ++I) {
        const TXcbReply<xcb_intern_atom_reply_t> Reply(xcb_intern_atom_reply(C, Cookies[I], nullptr));
        if (Reply)
            *Names[I].first = Reply->atom;
    }
    return A;
}

xcb_window_t Root(const TLink& L, xcb_window_t W)
{
    if (L.OnlyRoot != XCB_WINDOW_NONE)
        return L.OnlyRoot;
    // Any window's geometry reply carries the root of its screen, so one request is enough.
    TXcbReply<xcb_get_geometry_reply_t> G(xcb_get_geometry_reply(L.C, xcb_get_geometry(L.C, W), nullptr));
    return G ? G->root : xcb_window_t{XCB_WINDOW_NONE};
}

TXcbReply<xcb_get_property_reply_t> PropertyReply(xcb_connection_t* C, xcb_get_property_cookie_t Cookie)
{
    xcb_generic_error_t* Error = nullptr;
    TXcbReply<xcb_get_property_reply_t> Reply(xcb_get_property_reply(C, Cookie, &Error));
    // xcb hands over ownership of the error; it stays null on success, which free accepts.
    std::free(Error);
    return Reply;
}

std::optional<FrameProperties::TProperty> Value(const xcb_get_property_reply_t* Reply)
{
    if (!Reply)
        return std::nullopt;
    // A property that is not set still gets a reply, with format 0, so it gives a TProperty
    // without items, while a failed request gives nullopt.
    FrameProperties::TProperty Property;
    Property.Format = Reply->format;
    if (Reply->format == 32) {
        const auto* Items = static_cast<const uint32_t*>(xcb_get_property_value(Reply));
        // The length is in bytes: four extents come as 16 bytes, which makes 4 items.
        const int Count = xcb_get_property_value_length(Reply) / 4;
        Property.Items.assign(Items, Items + Count);
    }
    return Property;
}

xcb_get_property_cookie_t AskCheckWindow(const TLink& L, xcb_window_t W)
{
    return xcb_get_property(L.C, 0, W, L.Atoms.SupportingWmCheck, XCB_ATOM_WINDOW, 0, 1);
}

xcb_get_property_cookie_t AskSupported(const TLink& L, xcb_window_t Root)
{
    // The limit counts 32-bit units, so up to 4096 atoms are read; a longer list would be cut
    // there.
    return xcb_get_property(L.C, 0, Root, L.Atoms.Supported, XCB_ATOM_ATOM, 0, 4096);
}

xcb_get_property_cookie_t AskExtents(const TLink& L, xcb_window_t W)
{
    return xcb_get_property(L.C, 0, W, L.Atoms.FrameExtents, XCB_ATOM_CARDINAL, 0, 4);
}

xcb_window_t CheckWindow(const TLink& L, xcb_window_t W)
{
    // A check window left by a manager that has gone no longer exists: that error is an answer.
    return FrameProperties::CheckWindow(Value(PropertyReply(L.C, AskCheckWindow(L, W)).get()));
}

bool CheckAnswers(const TLink& L, xcb_window_t Check)
{
    // The test for none comes first and spares a round trip where no window is named.
    return Check != XCB_WINDOW_NONE && CheckWindow(L, Check) == Check;
}

bool ManagerRuns(const TLink& L, xcb_window_t Root)
{
    return CheckAnswers(L, CheckWindow(L, Root));
}

bool MayOffer(const TLink& L, xcb_window_t Root, xcb_atom_t Feature)
{
    // The root's two properties in one round trip; the check window's own answer takes a
    // second, as only the first names the window to ask.
    const auto CheckCookie = AskCheckWindow(L, Root);
    const auto SupportedCookie = AskSupported(L, Root);
    const xcb_window_t Check = FrameProperties::CheckWindow(Value(PropertyReply(L.C, CheckCookie).get()));
    // Taken before the check window is tested, so that the early return leaves no unread reply on
    // the connection.
    const auto Supported = PropertyReply(L.C, SupportedCookie);
    if (!CheckAnswers(L, Check))
        return false;
    // Only a list that is there and lacks Feature rules it out.
    return FrameProperties::Listing(Value(Supported.get()), Feature) != FrameProperties::TListing::Unlisted;
}

std::optional<QMargins> PublishedExtents(const TLink& L, xcb_window_t W, xcb_window_t Root)
{
    const auto ExtentsCookie = AskExtents(L, W);
    const auto RootCookie = xcb_get_geometry(L.C, Root);
    const auto Reply = PropertyReply(L.C, ExtentsCookie);
    TXcbReply<xcb_get_geometry_reply_t> G(xcb_get_geometry_reply(L.C, RootCookie, nullptr));
    // The screen's size is the bound for plausible extents; without a geometry reply they are
    // judged with no size given.
    const auto Screen = G ? std::optional<QSize>(QSize(G->width, G->height)) : std::nullopt;
    return FrameProperties::Extents(Value(Reply.get()), Screen);
}

xcb_window_t TopLevelAncestor(const TLink& L, xcb_window_t W)
{
    // Climbs one parent per round trip until the parent is the root. A W that is itself a root has
    // no parent and is returned as it is.
    for (;;) {
        TXcbReply<xcb_query_tree_reply_t> Tree(xcb_query_tree_reply(L.C, xcb_query_tree(L.C, W), nullptr));
        if (!Tree)
            return XCB_WINDOW_NONE;
        if (Tree->parent == Tree->root || Tree->parent == XCB_WINDOW_NONE)
            return W;
        W = Tree->parent;
    }
}

std::optional<QRect> RectOnRoot(const TLink& L, xcb_window_t W, TBorder Border)
{
    TXcbReply<xcb_get_geometry_reply_t> G(xcb_get_geometry_reply(L.C, xcb_get_geometry(L.C, W), nullptr));
    if (!G)
        return std::nullopt;
    // Has to wait for the geometry reply, which names the root to translate to. The point 0, 0 is
    // W's origin inside its border.
    TXcbReply<xcb_translate_coordinates_reply_t> T(
        xcb_translate_coordinates_reply(L.C, xcb_translate_coordinates(L.C, W, G->root, 0, 0), nullptr));
    if (!T)
        return std::nullopt;
    const QRect Inner(T->dst_x, T->dst_y, G->width, G->height);
    if (Border == TBorder::Excluded)
        return Inner;
    // The border lies outside the width and height X reports: 800x600 at 100, 50 with a border of
    // 2 becomes 804x604 at 98, 48.
    const int B = G->border_width;
    return Inner.adjusted(-B, -B, B, B);
}

std::optional<QMargins> AncestorMargins(const TLink& L, xcb_window_t W)
{
    const xcb_window_t Frame = TopLevelAncestor(L, W);
    if (Frame == XCB_WINDOW_NONE)
        return std::nullopt;
    // Zero margins are an answer, that there is no frame, unlike nullopt, which means the windows
    // could not be read.
    if (Frame == W)
        return QMargins();
    const auto Client = RectOnRoot(L, W, TBorder::Excluded);
    const auto Outer = RectOnRoot(L, Frame, TBorder::Included);
    if (!Client || !Outer)
        return std::nullopt;
    return FrameProperties::FrameWindowMargins(*Client, *Outer);
}

void AskFrameExtents(const TLink& L, xcb_window_t W, xcb_window_t Root)
{
    xcb_client_message_event_t Message{};
    Message.response_type = XCB_CLIENT_MESSAGE;
    Message.format = 32;
    Message.window = W;
    Message.type = L.Atoms.RequestFrameExtents;
    // Sent to the root with the substructure masks, so that it reaches the window manager, which
    // selects for them there. It is only queued: the caller flushes, as HintsWritten does.
    xcb_send_event(L.C, 0, Root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&Message));
}

void Configure(const TLink& L, xcb_window_t W, const QRect& Client)
{
    constexpr uint16_t Mask = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    // The values must follow the order of the mask's bits. Clamping keeps them within the
    // protocol's 16-bit fields and the size above zero, which X rejects: a width of 0 becomes 1,
    // an x of 40000 becomes 32767.
    const int32_t Values[] = {std::clamp(Client.x(), -32768, 32767), std::clamp(Client.y(), -32768, 32767),
                              std::clamp(Client.width(), 1, 32767), std::clamp(Client.height(), 1, 32767)};
    xcb_configure_window(L.C, W, Mask, Values);
    xcb_flush(L.C);
}

std::optional<SizeHints::THints> DropSizeSteps(const TLink& L, xcb_window_t W)
{
    // A window that has gone answers with an error, taken here.
    const auto Reply = PropertyReply(
        L.C, xcb_get_property(L.C, 0, W, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, SizeHints::WordCount));
    const auto Hints = Value(Reply.get());
    if (!Hints || Hints->Format != 32)
        return std::nullopt;
    // Written only when there are steps to take out. The write raises a PropertyNotify of its own,
    // which leads HintsWritten back here for a window held on steps; writing every time would
    // never end.
    if (const auto Changed = SizeHints::WithoutSteps(Hints->Items))
        xcb_change_property(L.C, XCB_PROP_MODE_REPLACE, W, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            SizeHints::WordCount, Changed->data());
    // Decoded from the items as read, so the caller still sees the steps a manager may have read
    // before the change.
    return SizeHints::Decode(Hints->Items);
}

} // namespace X11Link
