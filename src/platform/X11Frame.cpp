#include "platform/X11Frame.h"

#include "platform/FrameProperties.h"
#include "platform/X11FrameWatch.h"
#include "platform/X11Link.h"

#include <QGuiApplication>
#include <QVariant>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <utility>

namespace X11Frame {

/// What the session holds: Qt's connection, the atoms interned on it, and the watch of the
/// frames of the program's windows.
struct TSession::TState {
    X11Link::TLink Link;
    TX11FrameWatch Watch{Link};
};

namespace {

// The session's state is kept on Qt's application object, whose run it lasts for: the calls
// below find it there.
constexpr char StateProperty[] = "tokei.x11FrameSession";
// The longest one wait for the window manager's answer lasts before the property is read again.
constexpr int AnswerWaitMs = 1;

TSession::TState* State()
{
    if (!qGuiApp)
        return nullptr;
    return static_cast<TSession::TState*>(qGuiApp->property(StateProperty).value<void*>());
}

} // namespace

TSession::TSession()
{
    auto* X11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!X11 || !X11->connection() || State())
        return;
    FState = std::make_unique<TState>();
    X11Link::TLink& Link = FState->Link;
    Link.C = X11->connection();
    const xcb_setup_t* Setup = xcb_get_setup(Link.C);
    if (xcb_setup_roots_length(Setup) == 1)
        Link.OnlyRoot = xcb_setup_roots_iterator(Setup).data->root;
    Link.Atoms = X11Link::InternAtoms(Link.C);
    qGuiApp->installNativeEventFilter(&FState->Watch);
    qGuiApp->setProperty(StateProperty, QVariant::fromValue<void*>(FState.get()));
}

TSession::~TSession()
{
    if (!FState || !qGuiApp)
        return;
    qGuiApp->setProperty(StateProperty, QVariant());
    qGuiApp->removeNativeEventFilter(&FState->Watch);
}

bool Available()
{
    return State() != nullptr;
}

std::optional<QMargins> Read(WId Window)
{
    const TSession::TState* S = State();
    if (!S || !Window)
        return std::nullopt;
    const X11Link::TLink& L = S->Link;
    const auto W = static_cast<xcb_window_t>(Window);
    const xcb_window_t Root = X11Link::Root(L, W);
    if (Root == XCB_WINDOW_NONE)
        return std::nullopt;
    FrameProperties::TEvidence Evidence;
    Evidence.ManagerRuns = X11Link::ManagerRuns(L, Root);
    if (Evidence.ManagerRuns) {
        Evidence.Published = X11Link::PublishedExtents(L, W, Root);
        if (Evidence.Published)
            return Evidence.Published;
        const auto Supported = X11Link::PropertyReply(L.C, X11Link::AskSupported(L, Root));
        Evidence.ExtentsListing = FrameProperties::Listing(X11Link::Value(Supported.get()), L.Atoms.FrameExtents);
        if (Evidence.ExtentsListing != FrameProperties::TListing::Unlisted)
            return std::nullopt;
    }
    Evidence.FrameWindow = X11Link::AncestorMargins(L, W);
    return FrameProperties::Frame(Evidence);
}

std::optional<TFrameRead> ReadFrame(WId Window)
{
    const TSession::TState* S = State();
    if (!S || !Window)
        return std::nullopt;
    const X11Link::TLink& L = S->Link;
    xcb_connection_t* C = L.C;
    const auto W = static_cast<xcb_window_t>(Window);
    const xcb_window_t Root = X11Link::Root(L, W);
    if (Root == XCB_WINDOW_NONE)
        return std::nullopt;

    // Everything this read may need is asked at once, and the answers are taken after: one
    // round trip, and every number of the same moment.
    const auto GeometryCookie = xcb_get_geometry(C, W);
    const auto PlaceCookie = xcb_translate_coordinates(C, W, Root, 0, 0);
    const auto CheckCookie = X11Link::AskCheckWindow(L, Root);
    const auto ExtentsCookie = X11Link::AskExtents(L, W);
    const auto RootCookie = xcb_get_geometry(C, Root);
    const auto SupportedCookie = X11Link::AskSupported(L, Root);
    const auto TreeCookie = xcb_query_tree(C, W);
    xcb_generic_error_t* Error = nullptr;
    const TXcbReply<xcb_get_geometry_reply_t> Geometry(xcb_get_geometry_reply(C, GeometryCookie, &Error));
    std::free(std::exchange(Error, nullptr));
    const TXcbReply<xcb_translate_coordinates_reply_t> Place(xcb_translate_coordinates_reply(C, PlaceCookie, &Error));
    std::free(std::exchange(Error, nullptr));
    const auto CheckReply = X11Link::PropertyReply(C, CheckCookie);
    const auto ExtentsReply = X11Link::PropertyReply(C, ExtentsCookie);
    const TXcbReply<xcb_get_geometry_reply_t> RootGeometry(xcb_get_geometry_reply(C, RootCookie, &Error));
    std::free(std::exchange(Error, nullptr));
    const auto SupportedReply = X11Link::PropertyReply(C, SupportedCookie);
    const TXcbReply<xcb_query_tree_reply_t> Tree(xcb_query_tree_reply(C, TreeCookie, &Error));
    std::free(std::exchange(Error, nullptr));
    if (!Geometry || !Place)
        return std::nullopt;

    const QRect Client(Place->dst_x, Place->dst_y, Geometry->width, Geometry->height);
    FrameProperties::TEvidence Evidence;
    // The check window's own answer is the one that needs a second round trip, as only the
    // first names the window to ask.
    const xcb_window_t Check = FrameProperties::CheckWindow(X11Link::Value(CheckReply.get()));
    Evidence.ManagerRuns = X11Link::CheckAnswers(L, Check);
    const auto Screen = RootGeometry ? std::optional<QSize>(QSize(RootGeometry->width, RootGeometry->height)) : std::nullopt;
    Evidence.Published = FrameProperties::Extents(X11Link::Value(ExtentsReply.get()), Screen);
    Evidence.ExtentsListing = FrameProperties::Listing(X11Link::Value(SupportedReply.get()), L.Atoms.FrameExtents);
    // The frame window's edges, needed only where the manager publishes no extents.
    if (!(Evidence.ManagerRuns && (Evidence.Published || Evidence.ExtentsListing != FrameProperties::TListing::Unlisted)) && Tree) {
        if (Tree->parent == Tree->root || Tree->parent == XCB_WINDOW_NONE) {
            Evidence.FrameWindow = QMargins();
        } else {
            const xcb_window_t Ancestor = X11Link::TopLevelAncestor(L, Tree->parent);
            const auto Outer = Ancestor == XCB_WINDOW_NONE ? std::nullopt
                                                           : X11Link::RectOnRoot(L, Ancestor, X11Link::TBorder::Included);
            if (Outer)
                Evidence.FrameWindow = FrameProperties::FrameWindowMargins(Client, *Outer);
        }
    }
    return TFrameRead{Client, FrameProperties::Frame(Evidence)};
}

QMargins ToLogical(const QMargins& Native, qreal Ratio)
{
    return QMargins(qRound(Native.left() / Ratio), qRound(Native.top() / Ratio), qRound(Native.right() / Ratio),
                    qRound(Native.bottom() / Ratio));
}

std::optional<QMargins> Request(WId Window, int TimeoutMs)
{
    const TSession::TState* S = State();
    if (!S || !Window)
        return std::nullopt;
    const X11Link::TLink& L = S->Link;
    const auto W = static_cast<xcb_window_t>(Window);
    const xcb_window_t Root = X11Link::Root(L, W);
    if (Root == XCB_WINDOW_NONE || !X11Link::MayOffer(L, Root, L.Atoms.RequestFrameExtents))
        return std::nullopt;
    X11Link::AskFrameExtents(L, W, Root);
    xcb_flush(L.C);

    // The answer is a property on our window, read rather than taken from the events, which
    // are Qt's. Its change reaches the connection as an event, which Qt's reader thread takes:
    // a wait on the socket ends as it arrives, and the property is read again. Each wait is
    // short, as the reader may have taken what came between the last read and the wait.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    pollfd Socket{xcb_get_file_descriptor(L.C), POLLIN, 0};
    for (;;) {
        if (auto Margins = X11Link::PublishedExtents(L, W, Root))
            return Margins;
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0)
            return std::nullopt;
        ::poll(&Socket, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(Left.count(), AnswerWaitMs)));
    }
}

std::optional<QRect> ClientOnRoot(WId Window)
{
    const TSession::TState* S = State();
    if (!S || !Window)
        return std::nullopt;
    return X11Link::RectOnRoot(S->Link, static_cast<xcb_window_t>(Window), X11Link::TBorder::Excluded);
}

void Map(WId Window, const std::function<void()>& Show)
{
    const TSession::TState* S = State();
    Show();
    if (!S || !Window)
        return;
    // Qt writes its size steps and maps the window in one go. The steps go out again at once;
    // a manager that read them first rounds nothing, as the base keeps the client on them, or
    // has the client put back (see HoldOnSteps).
    X11Link::DropSizeSteps(S->Link, static_cast<xcb_window_t>(Window));
    xcb_flush(S->Link.C);
}

void Place(WId Window, const QRect& Client)
{
    TSession::TState* S = State();
    if (!S || !Window)
        return;
    const auto W = static_cast<xcb_window_t>(Window);
    X11Link::DropSizeSteps(S->Link, W);
    S->Watch.Asked(W, Client);
    X11Link::Configure(S->Link, W, Client);
}

void HoldOnSteps(QWindow& Window, QSize Client)
{
    TSession::TState* S = State();
    if (!S || !Window.handle())
        return;
    S->Watch.HoldOnSteps(Window, static_cast<xcb_window_t>(Window.winId()), Client);
}

void Watch(WId Window, std::function<void()> OnChange)
{
    TSession::TState* S = State();
    if (!S || !Window)
        return;
    const auto W = static_cast<xcb_window_t>(Window);
    if (OnChange)
        S->Watch.WatchFrame(W, std::move(OnChange));
    else
        S->Watch.Forget(W);
}

void WatchFirstAnswer(WId Window, std::function<bool(bool FromManager)> OnAnswer)
{
    TSession::TState* S = State();
    if (!S || !Window)
        return;
    S->Watch.WatchFirstAnswer(static_cast<xcb_window_t>(Window), std::move(OnAnswer));
}

} // namespace X11Frame
