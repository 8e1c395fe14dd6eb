#include "platform/X11Frame.h"

#include "platform/XcbHandles.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>

namespace X11Frame {
namespace {

struct TAtoms {
    xcb_atom_t FrameExtents = XCB_ATOM_NONE;
    xcb_atom_t RequestFrameExtents = XCB_ATOM_NONE;
    xcb_atom_t Supported = XCB_ATOM_NONE;
    xcb_atom_t SupportingWmCheck = XCB_ATOM_NONE;
};

/// The atoms, interned in one round trip: every request is sent before the first reply is
/// taken.
TAtoms InternAtoms(xcb_connection_t* C)
{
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

TSession::TState* Current = nullptr;

xcb_connection_t* Connection();
const TAtoms& Atoms(xcb_connection_t* C);

xcb_window_t Root(xcb_connection_t* C, xcb_window_t Window)
{
    TXcbReply<xcb_get_geometry_reply_t> G(xcb_get_geometry_reply(C, xcb_get_geometry(C, Window), nullptr));
    return G ? G->root : xcb_window_t{XCB_WINDOW_NONE};
}

/// The reply to Cookie, or nothing; an error is an answer too (a window that has gone), taken
/// here rather than left to Qt's event queue.
TXcbReply<xcb_get_property_reply_t> PropertyReply(xcb_connection_t* C, xcb_get_property_cookie_t Cookie)
{
    xcb_generic_error_t* Error = nullptr;
    TXcbReply<xcb_get_property_reply_t> Reply(xcb_get_property_reply(C, Cookie, &Error));
    std::free(Error);
    return Reply;
}

xcb_get_property_cookie_t AskCheckWindow(xcb_connection_t* C, xcb_window_t W)
{
    return xcb_get_property(C, 0, W, Atoms(C).SupportingWmCheck, XCB_ATOM_WINDOW, 0, 1);
}

xcb_get_property_cookie_t AskSupported(xcb_connection_t* C, xcb_window_t Root)
{
    return xcb_get_property(C, 0, Root, Atoms(C).Supported, XCB_ATOM_ATOM, 0, 4096);
}

xcb_get_property_cookie_t AskExtents(xcb_connection_t* C, xcb_window_t W)
{
    return xcb_get_property(C, 0, W, Atoms(C).FrameExtents, XCB_ATOM_CARDINAL, 0, 4);
}

/// The window a _NET_SUPPORTING_WM_CHECK property names, if any.
xcb_window_t CheckWindowIn(const xcb_get_property_reply_t* Reply)
{
    if (!Reply || Reply->format != 32 || xcb_get_property_value_length(Reply) != 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(Reply));
}

/// The window that W's _NET_SUPPORTING_WM_CHECK names, if any.
xcb_window_t CheckWindow(xcb_connection_t* C, xcb_window_t W)
{
    // A check window left by a manager that has gone no longer exists: that error is an answer.
    return CheckWindowIn(PropertyReply(C, AskCheckWindow(C, W)).get());
}

/// Whether a window manager that speaks EWMH runs now: the root names a check window that names
/// itself. A manager that has gone may leave its _NET_SUPPORTED behind on the root.
bool EwmhManagerRuns(xcb_connection_t* C, xcb_window_t Root)
{
    const xcb_window_t Check = CheckWindow(C, Root);
    return Check != XCB_WINDOW_NONE && CheckWindow(C, Check) == Check;
}

enum class TListing { Listed, Unlisted, NoList };

/// Whether the root window's _NET_SUPPORTED lists Feature, or is not there at all. A manager
/// that has gone may have left the list behind, and one that took over from another may have
/// lost it to the one before as that one left: the list says what a running manager offers, not
/// whether one runs.
TListing ListingIn(const xcb_get_property_reply_t* Reply, xcb_atom_t Feature)
{
    if (!Reply || Reply->format != 32)
        return TListing::NoList;
    const auto* List = static_cast<const xcb_atom_t*>(xcb_get_property_value(Reply));
    const int Count = xcb_get_property_value_length(Reply) / 4;
    for (int I = 0; I < Count; ++I) {
        if (List[I] == Feature)
            return TListing::Listed;
    }
    return TListing::Unlisted;
}

TListing Listing(xcb_connection_t* C, xcb_window_t Root, xcb_atom_t Feature)
{
    TXcbReply<xcb_get_property_reply_t> Reply(xcb_get_property_reply(C, AskSupported(C, Root), nullptr));
    return ListingIn(Reply.get(), Feature);
}

/// Whether the running window manager may offer Feature: it runs (its check window is alive)
/// and does not list what it offers without Feature. A list that is missing says nothing.
bool MayOffer(xcb_connection_t* C, xcb_window_t Root, xcb_atom_t Feature)
{
    return EwmhManagerRuns(C, Root) && Listing(C, Root, Feature) != TListing::Unlisted;
}

/// The size of the screen whose root window is Root.
std::optional<QSize> RootSize(xcb_connection_t* C, xcb_window_t Root)
{
    TXcbReply<xcb_get_geometry_reply_t> G(xcb_get_geometry_reply(C, xcb_get_geometry(C, Root), nullptr));
    if (!G)
        return std::nullopt;
    return QSize(G->width, G->height);
}

/// The extents published on W, if they are ones a window manager could have drawn. Any client
/// may set the property: a frame with a negative side, or wider or higher than the whole screen,
/// is no frame at all.
std::optional<QMargins> PlausibleExtents(const xcb_get_property_reply_t* Reply, const std::optional<QSize>& Screen)
{
    if (!Reply || Reply->format != 32 || xcb_get_property_value_length(Reply) != 16)
        return std::nullopt;
    const auto* V = static_cast<const uint32_t*>(xcb_get_property_value(Reply));
    // The property lists left, right, top, bottom, as 32-bit values a client may have meant as
    // signed: read in 64 bits, a negative side is a value above INT32_MAX.
    const qint64 Left = V[0], Right = V[1], Top = V[2], Bottom = V[3];
    if (!Screen)
        return std::nullopt;
    constexpr qint64 MaxSide = std::numeric_limits<int32_t>::max();
    if (Left > MaxSide || Right > MaxSide || Top > MaxSide || Bottom > MaxSide)
        return std::nullopt;
    if (Left + Right > Screen->width() || Top + Bottom > Screen->height())
        return std::nullopt;
    return QMargins(static_cast<int>(Left), static_cast<int>(Top), static_cast<int>(Right), static_cast<int>(Bottom));
}

std::optional<QMargins> PublishedExtents(xcb_connection_t* C, xcb_window_t W, xcb_window_t Root)
{
    TXcbReply<xcb_get_property_reply_t> Reply(xcb_get_property_reply(C, AskExtents(C, W), nullptr));
    if (!Reply)
        return std::nullopt;
    return PlausibleExtents(Reply.get(), RootSize(C, Root));
}

/// The child of the root that holds W (W itself when it was not reparented).
xcb_window_t TopLevelAncestor(xcb_connection_t* C, xcb_window_t W)
{
    for (;;) {
        TXcbReply<xcb_query_tree_reply_t> Tree(xcb_query_tree_reply(C, xcb_query_tree(C, W), nullptr));
        if (!Tree)
            return XCB_WINDOW_NONE;
        if (Tree->parent == Tree->root || Tree->parent == XCB_WINDOW_NONE)
            return W;
        W = Tree->parent;
    }
}

enum class TBorder { Excluded, Included };

/// A window's rectangle in root coordinates, with or without its border.
std::optional<QRect> RectOnRoot(xcb_connection_t* C, xcb_window_t W, TBorder Border)
{
    TXcbReply<xcb_get_geometry_reply_t> G(xcb_get_geometry_reply(C, xcb_get_geometry(C, W), nullptr));
    if (!G)
        return std::nullopt;
    TXcbReply<xcb_translate_coordinates_reply_t> T(
        xcb_translate_coordinates_reply(C, xcb_translate_coordinates(C, W, G->root, 0, 0), nullptr));
    if (!T)
        return std::nullopt;
    const QRect Inner(T->dst_x, T->dst_y, G->width, G->height);
    if (Border == TBorder::Excluded)
        return Inner;
    const int B = G->border_width;
    return Inner.adjusted(-B, -B, B, B);
}

/// The frame as the window manager's own frame window shows it: how far its outer edges lie
/// from W's client area.
std::optional<QMargins> AncestorMargins(xcb_connection_t* C, xcb_window_t W)
{
    const xcb_window_t Frame = TopLevelAncestor(C, W);
    if (Frame == XCB_WINDOW_NONE)
        return std::nullopt;
    if (Frame == W)
        return QMargins();
    const auto Client = RectOnRoot(C, W, TBorder::Excluded);
    const auto Outer = RectOnRoot(C, Frame, TBorder::Included);
    if (!Client || !Outer)
        return std::nullopt;
    return QMargins(Client->left() - Outer->left(), Client->top() - Outer->top(), Outer->right() - Client->right(),
                    Outer->bottom() - Client->bottom());
}

/// Takes the size steps out of W's WM_NORMAL_HINTS. Qt asks for steps of its scale factor, so
/// that a window manager would round every size the program sets to them.
void DropSizeSteps(xcb_connection_t* C, xcb_window_t W)
{
    constexpr uint32_t ResizeIncrement = 1u << 6;  // PResizeInc
    constexpr int HintCount = 18;
    // A window that has gone answers with an error, taken here.
    const auto Reply = PropertyReply(C, xcb_get_property(C, 0, W, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, HintCount));
    if (!Reply || Reply->format != 32 || xcb_get_property_value_length(Reply.get()) != HintCount * 4)
        return;
    uint32_t Hints[HintCount];
    std::memcpy(Hints, xcb_get_property_value(Reply.get()), sizeof Hints);
    if (!(Hints[0] & ResizeIncrement) || (Hints[9] == 1 && Hints[10] == 1))
        return;
    Hints[9] = Hints[10] = 1;
    xcb_change_property(C, XCB_PROP_MODE_REPLACE, W, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, HintCount, Hints);
}

/// Whether Qt's screens do not all have the same factor: only then can a move take a window to
/// a screen of another factor, where Qt writes new size steps.
bool FactorsDiffer()
{
    const auto Screens = QGuiApplication::screens();
    return std::any_of(Screens.begin(), Screens.end(),
                       [&](const QScreen* S) { return S->devicePixelRatio() != Screens.front()->devicePixelRatio(); });
}

class TFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override
    {
        if (Type != "xcb_generic_event_t")
            return false;
        const auto* Event = static_cast<const xcb_generic_event_t*>(Message);
        xcb_window_t Window = XCB_WINDOW_NONE;
        // The top bit of the type marks an event another client sent (SendEvent).
        constexpr uint8_t SentByClient = 0x80;
        switch (Event->response_type & ~SentByClient) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* Notify = reinterpret_cast<const xcb_property_notify_event_t*>(Event);
            xcb_connection_t* C = Connection();
            if (!C || Notify->atom != Atoms(C).FrameExtents)
                return false;
            Window = Notify->window;
            break;
        }
        case XCB_REPARENT_NOTIFY:
            // A window manager without frame extents shows its frame only by reparenting.
            Window = reinterpret_cast<const xcb_reparent_notify_event_t*>(Event)->window;
            break;
        case XCB_CONFIGURE_NOTIFY: {
            const auto* Notify = reinterpret_cast<const xcb_configure_notify_event_t*>(Event);
            if (Notify->event == Notify->window && Watches.count(Notify->window) && FactorsDiffer())
                HoldForSizeSteps(Notify->window);
            return false;
        }
        default:
            return false;
        }
        const auto It = Watches.find(Window);
        if (It != Watches.end()) {
            // Copied: the callback may replace its own watch.
            const std::function<void()> OnChange = It->second;
            OnChange();
        }
        return false;
    }
    std::map<xcb_window_t, std::function<void()>> Watches;

private:
    /// Qt answers a move or resize that takes a window onto a screen of another factor by
    /// writing the window's size hints anew, with the size steps of the screen it is leaving
    /// (it learns of the new screen only later). A window manager that reads them then resizes
    /// the window to those steps, and openbox, after a move another program asked for with a
    /// gravity of its own, puts the window back by its frame as it does so. So the server is held
    /// from before Qt answers until the steps are out again: the manager reads the hints only
    /// then.
    void HoldForSizeSteps(xcb_window_t W);

public:
    /// Takes the size steps out of the held windows' hints and lets the server go.
    void ReleaseHold();

private:
    std::set<xcb_window_t> FHeld;
    // What the pending release belongs to: it goes with the filter.
    QObject FReleaseContext;
};

} // namespace

/// What the session holds: Qt's connection, the atoms interned on it, and the filter that
/// watches the frames of the program's windows.
struct TSession::TState {
    xcb_connection_t* Connection = nullptr;
    // The root window when the display has a single screen, which is then every window's.
    xcb_window_t OnlyRoot = XCB_WINDOW_NONE;
    TAtoms Atoms;
    TFilter Filter;
};

namespace {

xcb_connection_t* Connection()
{
    return Current ? Current->Connection : nullptr;
}

const TAtoms& Atoms(xcb_connection_t*)
{
    return Current->Atoms;
}

TFilter& Filter()
{
    return Current->Filter;
}

void TFilter::HoldForSizeSteps(xcb_window_t W)
{
    xcb_connection_t* C = Connection();
    if (!C)
        return;
    const bool Holding = !FHeld.empty();
    FHeld.insert(W);
    if (Holding)
        return;
    // Sent before Qt's answer to the event, which Qt gives as soon as the filter returns; let
    // go once the events at hand have been handled.
    xcb_grab_server(C);
    QTimer::singleShot(0, &FReleaseContext, [this] { ReleaseHold(); });
}

void TFilter::ReleaseHold()
{
    xcb_connection_t* C = Connection();
    if (!C || FHeld.empty())
        return;
    for (const xcb_window_t W : FHeld)
        DropSizeSteps(C, W);
    FHeld.clear();
    xcb_ungrab_server(C);
    xcb_flush(C);
}

} // namespace

TSession::TSession()
{
    auto* X11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!X11 || !X11->connection() || Current)
        return;
    FState = std::make_unique<TState>();
    FState->Connection = X11->connection();
    const xcb_setup_t* Setup = xcb_get_setup(FState->Connection);
    if (xcb_setup_roots_length(Setup) == 1)
        FState->OnlyRoot = xcb_setup_roots_iterator(Setup).data->root;
    FState->Atoms = InternAtoms(FState->Connection);
    qGuiApp->installNativeEventFilter(&FState->Filter);
    Current = FState.get();
}

TSession::~TSession()
{
    if (!FState)
        return;
    // A hold still pending ends with the session, not with the connection.
    FState->Filter.ReleaseHold();
    Current = nullptr;
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(&FState->Filter);
}

bool Available()
{
    return Connection() != nullptr;
}

std::optional<QMargins> Read(WId Window)
{
    xcb_connection_t* C = Connection();
    if (!C || !Window)
        return std::nullopt;
    const auto W = static_cast<xcb_window_t>(Window);
    const xcb_window_t RootWindow = Root(C, W);
    if (RootWindow == XCB_WINDOW_NONE)
        return std::nullopt;
    // Extents are true only while the manager that published them runs: one that has gone
    // leaves its last ones on the window, and the window back on the root (when it was killed)
    // or in the frame of a manager that publishes none (twm after it). While a manager runs,
    // only it reparents windows, and a new one publishes its own extents as it frames them.
    if (EwmhManagerRuns(C, RootWindow)) {
        if (auto Extents = PublishedExtents(C, W, RootWindow))
            return Extents;
        // Its frame window may hold borders that are not drawn (mutter's): until it publishes
        // its extents, the frame is not known.
        if (MayOffer(C, RootWindow, Atoms(C).FrameExtents))
            return std::nullopt;
    }
    return AncestorMargins(C, W);
}

std::optional<TFrameRead> ReadFrame(WId Window)
{
    xcb_connection_t* C = Connection();
    if (!C || !Window)
        return std::nullopt;
    const auto W = static_cast<xcb_window_t>(Window);
    // On a display of one screen, the only root is the window's: no round trip to ask.
    xcb_window_t RootWindow = Current->OnlyRoot;
    if (RootWindow == XCB_WINDOW_NONE)
        RootWindow = Root(C, W);
    if (RootWindow == XCB_WINDOW_NONE)
        return std::nullopt;

    // Everything this read may need is asked at once, and the answers are taken after: one
    // round trip, and every number of the same moment.
    const auto GeometryCookie = xcb_get_geometry(C, W);
    const auto PlaceCookie = xcb_translate_coordinates(C, W, RootWindow, 0, 0);
    const auto CheckCookie = AskCheckWindow(C, RootWindow);
    const auto ExtentsCookie = AskExtents(C, W);
    const auto RootCookie = xcb_get_geometry(C, RootWindow);
    const auto SupportedCookie = AskSupported(C, RootWindow);
    const auto TreeCookie = xcb_query_tree(C, W);
    xcb_generic_error_t* Error = nullptr;
    const TXcbReply<xcb_get_geometry_reply_t> Geometry(xcb_get_geometry_reply(C, GeometryCookie, &Error));
    std::free(std::exchange(Error, nullptr));
    const TXcbReply<xcb_translate_coordinates_reply_t> Place(xcb_translate_coordinates_reply(C, PlaceCookie, &Error));
    std::free(std::exchange(Error, nullptr));
    const auto CheckReply = PropertyReply(C, CheckCookie);
    const auto ExtentsReply = PropertyReply(C, ExtentsCookie);
    const TXcbReply<xcb_get_geometry_reply_t> RootGeometry(xcb_get_geometry_reply(C, RootCookie, &Error));
    std::free(std::exchange(Error, nullptr));
    const auto SupportedReply = PropertyReply(C, SupportedCookie);
    const TXcbReply<xcb_query_tree_reply_t> Tree(xcb_query_tree_reply(C, TreeCookie, &Error));
    std::free(std::exchange(Error, nullptr));
    if (!Geometry || !Place)
        return std::nullopt;

    TFrameRead Frame{QRect(Place->dst_x, Place->dst_y, Geometry->width, Geometry->height), std::nullopt};
    // As Read decides, from the answers already here: the check window's own answer is the one
    // that needs a second round trip, as only the first names the window to ask.
    const xcb_window_t Check = CheckWindowIn(CheckReply.get());
    if (Check != XCB_WINDOW_NONE && CheckWindow(C, Check) == Check) {
        const auto Screen = RootGeometry ? std::optional<QSize>(QSize(RootGeometry->width, RootGeometry->height)) : std::nullopt;
        if ((Frame.Margins = PlausibleExtents(ExtentsReply.get(), Screen)))
            return Frame;
        if (ListingIn(SupportedReply.get(), Atoms(C).FrameExtents) != TListing::Unlisted)
            return Frame;
    }
    // The frame window's edges, where the manager publishes no extents.
    if (!Tree)
        return Frame;
    if (Tree->parent == Tree->root || Tree->parent == XCB_WINDOW_NONE) {
        Frame.Margins = QMargins();
        return Frame;
    }
    const xcb_window_t Ancestor = TopLevelAncestor(C, Tree->parent);
    const auto Outer = Ancestor == XCB_WINDOW_NONE ? std::nullopt : RectOnRoot(C, Ancestor, TBorder::Included);
    if (Outer) {
        const QRect& Client = Frame.Client;
        Frame.Margins = QMargins(Client.left() - Outer->left(), Client.top() - Outer->top(), Outer->right() - Client.right(),
                                 Outer->bottom() - Client.bottom());
    }
    return Frame;
}

QMargins ToLogical(const QMargins& Native, qreal Ratio)
{
    return QMargins(qRound(Native.left() / Ratio), qRound(Native.top() / Ratio), qRound(Native.right() / Ratio),
                    qRound(Native.bottom() / Ratio));
}

std::optional<QMargins> Request(WId Window, int TimeoutMs)
{
    xcb_connection_t* C = Connection();
    if (!C || !Window)
        return std::nullopt;
    const auto W = static_cast<xcb_window_t>(Window);
    const xcb_window_t RootWindow = Root(C, W);
    if (RootWindow == XCB_WINDOW_NONE || !MayOffer(C, RootWindow, Atoms(C).RequestFrameExtents))
        return std::nullopt;

    xcb_client_message_event_t Message{};
    Message.response_type = XCB_CLIENT_MESSAGE;
    Message.format = 32;
    Message.window = W;
    Message.type = Atoms(C).RequestFrameExtents;
    xcb_send_event(C, 0, RootWindow, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&Message));
    xcb_flush(C);

    // The answer is a property on our window; poll it rather than read events that Qt owns.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        if (auto Margins = PublishedExtents(C, W, RootWindow))
            return Margins;
        if (std::chrono::steady_clock::now() >= Deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::optional<QRect> ClientOnRoot(WId Window)
{
    xcb_connection_t* C = Connection();
    if (!C || !Window)
        return std::nullopt;
    return RectOnRoot(C, static_cast<xcb_window_t>(Window), TBorder::Excluded);
}

void Map(WId Window, const std::function<void()>& Show)
{
    xcb_connection_t* C = Connection();
    if (!C || !Window) {
        Show();
        return;
    }
    // Qt writes its size steps and maps the window in one go; the window manager takes the
    // window on as soon as it is mapped, reading its hints then. Holding the server keeps the
    // manager waiting until the steps are out again.
    xcb_grab_server(C);
    Show();
    DropSizeSteps(C, static_cast<xcb_window_t>(Window));
    xcb_ungrab_server(C);
    xcb_flush(C);
}

void Place(WId Window, const QRect& Client)
{
    xcb_connection_t* C = Connection();
    if (!C || !Window)
        return;
    DropSizeSteps(C, static_cast<xcb_window_t>(Window));
    constexpr uint16_t Mask = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    const int32_t Values[] = {std::clamp(Client.x(), -32768, 32767), std::clamp(Client.y(), -32768, 32767),
                              std::clamp(Client.width(), 1, 32767), std::clamp(Client.height(), 1, 32767)};
    xcb_configure_window(C, static_cast<xcb_window_t>(Window), Mask, Values);
    xcb_flush(C);
}

void Watch(WId Window, std::function<void()> OnChange)
{
    if (!Connection() || !Window)
        return;
    const auto W = static_cast<xcb_window_t>(Window);
    if (OnChange)
        Filter().Watches[W] = std::move(OnChange);
    else
        Filter().Watches.erase(W);
}

} // namespace X11Frame
