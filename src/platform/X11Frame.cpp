#include "platform/X11Frame.h"

#include "platform/SizeHints.h"
#include "platform/XcbHandles.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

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
std::optional<SizeHints::THints> DropSizeSteps(xcb_connection_t* C, xcb_window_t W)
{
    // A window that has gone answers with an error, taken here.
    const auto Reply = PropertyReply(
        C, xcb_get_property(C, 0, W, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, SizeHints::WordCount));
    if (!Reply || Reply->format != 32)
        return std::nullopt;
    const auto* Values = static_cast<const uint32_t*>(xcb_get_property_value(Reply.get()));
    const std::vector<uint32_t> Words(Values, Values + xcb_get_property_value_length(Reply.get()) / 4);
    if (const auto Changed = SizeHints::WithoutSteps(Words))
        xcb_change_property(C, XCB_PROP_MODE_REPLACE, W, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            SizeHints::WordCount, Changed->data());
    return SizeHints::Decode(Words);
}

/// Asks the window manager for the frame of W; it answers on W's _NET_FRAME_EXTENTS.
void AskFrameExtents(xcb_connection_t* C, xcb_window_t W, xcb_window_t Root)
{
    xcb_client_message_event_t Message{};
    Message.response_type = XCB_CLIENT_MESSAGE;
    Message.format = 32;
    Message.window = W;
    Message.type = Atoms(C).RequestFrameExtents;
    xcb_send_event(C, 0, Root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&Message));
}

void Configure(xcb_connection_t* C, xcb_window_t W, const QRect& Client)
{
    constexpr uint16_t Mask = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    const int32_t Values[] = {std::clamp(Client.x(), -32768, 32767), std::clamp(Client.y(), -32768, 32767),
                              std::clamp(Client.width(), 1, 32767), std::clamp(Client.height(), 1, 32767)};
    xcb_configure_window(C, W, Mask, Values);
    xcb_flush(C);
}

/// The program's top-level window whose native window is W.
QWindow* WindowOf(xcb_window_t W)
{
    const auto Windows = QGuiApplication::topLevelWindows();
    const auto It = std::find_if(Windows.begin(), Windows.end(), [&](const QWindow* Window) {
        return Window->handle() && static_cast<xcb_window_t>(Window->winId()) == W;
    });
    return It == Windows.end() ? nullptr : *It;
}

/// Gives Window the base size that puts its client, Client device pixels, on the steps Qt asks
/// for at the factor of the screen Qt has it on, so that whenever Qt writes its hints (as it
/// sets a geometry or the window changes screen) the window manager's rounding changes nothing.
void KeepOnSteps(QWindow& Window, QSize Client)
{
    const QScreen* Screen = Window.screen();
    if (!Screen || Client.isEmpty())
        return;
    // Where no base puts the client on the steps, the hints stay as they are: written anew,
    // they would have the manager round the client now.
    const auto Base = SizeHints::Base(Client, Screen->devicePixelRatio());
    if (Base && Window.baseSize() != *Base)
        Window.setBaseSize(*Base);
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
            if (!C)
                return false;
            if (Notify->atom == XCB_ATOM_WM_NORMAL_HINTS) {
                if (Notify->state == XCB_PROPERTY_NEW_VALUE)
                    HintsWritten(C, Notify->window);
                return false;
            }
            if (Notify->atom != Atoms(C).FrameExtents)
                return false;
            Window = Notify->window;
            // The manager's answer to the frame asked for after the hints: it has read them.
            if (const auto It = Stepped.find(Window); It != Stepped.end())
                It->second.PutBack.reset();
            break;
        }
        case XCB_REPARENT_NOTIFY:
            // A window manager without frame extents shows its frame only by reparenting.
            Window = reinterpret_cast<const xcb_reparent_notify_event_t*>(Event)->window;
            break;
        case XCB_MAP_NOTIFY: {
            const auto* Notify = reinterpret_cast<const xcb_map_notify_event_t*>(Event);
            if (const auto It = Answers.find(Notify->window); Notify->event == Notify->window && It != Answers.end())
                It->second.Mapped = true;
            return false;
        }
        case XCB_CONFIGURE_NOTIFY: {
            // Seen before Qt, which may answer it by writing its hints for the size it brings.
            const auto* Notify = reinterpret_cast<const xcb_configure_notify_event_t*>(Event);
            if (const auto Answer = Answers.find(Notify->window);
                Notify->event == Notify->window && Answer != Answers.end() && Answer->second.Mapped) {
                // Once: the first after the map is the placing's answer.
                const std::function<void()> OnAnswer = std::move(Answer->second.OnAnswer);
                Answers.erase(Answer);
                OnAnswer();
            }
            const auto It = Stepped.find(Notify->window);
            if (Notify->event != Notify->window || It == Stepped.end())
                return false;
            TStepped& Kept = It->second;
            const QSize Size(Notify->width, Notify->height);
            // Only the manager's own notices give the client's place on the root.
            if (Event->response_type & SentByClient)
                Kept.Client = QRect(QPoint(Notify->x, Notify->y), Size);
            else
                Kept.Client.setSize(Size);
            if (Kept.PutBack && Size != Kept.PutBack->size()) {
                // The manager rounded the client to steps it read before they went out: it goes
                // back where it was, once.
                const QRect Back = *std::exchange(Kept.PutBack, std::nullopt);
                if (xcb_connection_t* C = Connection())
                    Configure(C, Notify->window, Back);
                return false;
            }
            if (QWindow* Form = WindowOf(Notify->window))
                KeepOnSteps(*Form, Size);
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
    /// A window kept on Qt's steps: its client as last configured, in root coordinates, and
    /// where it goes back to should the manager round it to steps it read before they went out.
    struct TStepped {
        QRect Client;
        std::optional<QRect> PutBack;
    };
    std::map<xcb_window_t, TStepped> Stepped;
    /// A window whose placing's first answer is awaited: whether it has been mapped yet.
    struct TAnswer {
        bool Mapped = false;
        std::function<void()> OnAnswer;
    };
    std::map<xcb_window_t, TAnswer> Answers;

private:
    /// Qt wrote W's hints: the steps go out at once, without holding the server. Where the
    /// client is off the steps, a manager that reads them first rounds it; the manager is then
    /// asked for the frame, whose answer comes after it has read the hints twice, and until it
    /// does, a rounding is undone.
    void HintsWritten(xcb_connection_t* C, xcb_window_t W);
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

void TFilter::HintsWritten(xcb_connection_t* C, xcb_window_t W)
{
    const auto It = Stepped.find(W);
    if (It == Stepped.end())
        return;
    const auto Before = DropSizeSteps(C, W);
    if (!Before || SizeHints::OnSteps(It->second.Client.size(), *Before) || It->second.Client.isEmpty())
        return;
    const xcb_window_t RootWindow = Root(C, W);
    if (RootWindow == XCB_WINDOW_NONE || !MayOffer(C, RootWindow, Atoms(C).RequestFrameExtents))
        return;
    It->second.PutBack = It->second.Client;
    AskFrameExtents(C, W, RootWindow);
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

    AskFrameExtents(C, W, RootWindow);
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
    // Qt writes its size steps and maps the window in one go. The steps go out again at once;
    // a manager that read them first has the client put back where it was asked once it has
    // taken the window on (see Place).
    Show();
    DropSizeSteps(C, static_cast<xcb_window_t>(Window));
    xcb_flush(C);
}

void Place(WId Window, const QRect& Client)
{
    xcb_connection_t* C = Connection();
    if (!C || !Window)
        return;
    const auto W = static_cast<xcb_window_t>(Window);
    DropSizeSteps(C, W);
    if (const auto It = Filter().Stepped.find(W); It != Filter().Stepped.end())
        It->second = {Client, std::nullopt};
    Configure(C, W, Client);
}

void HoldOnSteps(QWindow& Window, QSize Client)
{
    if (!Connection() || !Window.handle())
        return;
    const auto W = static_cast<xcb_window_t>(Window.winId());
    auto& Stepped = Filter().Stepped;
    if (!Stepped.count(W)) {
        // A new screen brings new steps: the base follows once Qt has the window there.
        QObject::connect(&Window, &QWindow::screenChanged, &Window, [&Window, W] {
            if (!Connection())
                return;
            const auto It = Filter().Stepped.find(W);
            if (It != Filter().Stepped.end())
                KeepOnSteps(Window, It->second.Client.size());
        });
        Stepped[W].Client = QRect(QPoint(), Client);
    }
    KeepOnSteps(Window, Client);
}

void Watch(WId Window, std::function<void()> OnChange)
{
    if (!Connection() || !Window)
        return;
    const auto W = static_cast<xcb_window_t>(Window);
    if (OnChange) {
        Filter().Watches[W] = std::move(OnChange);
    } else {
        Filter().Watches.erase(W);
        Filter().Stepped.erase(W);
        Filter().Answers.erase(W);
    }
}

} // namespace X11Frame

namespace X11Frame {

void WatchFirstAnswer(WId Window, std::function<void()> OnAnswer)
{
    if (!Connection() || !Window)
        return;
    Filter().Answers[static_cast<xcb_window_t>(Window)] = {false, std::move(OnAnswer)};
}

} // namespace X11Frame
