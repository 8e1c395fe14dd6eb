#include "platform/X11FrameWatch.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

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

} // namespace

bool TX11FrameWatch::nativeEventFilter(const QByteArray& Type, void* Message, qintptr*)
{
    if (Type != "xcb_generic_event_t")
        return false;
    const auto* Event = static_cast<const xcb_generic_event_t*>(Message);
    // The top bit of the type marks an event another client sent (SendEvent).
    constexpr uint8_t SentByClient = 0x80;
    switch (Event->response_type & ~SentByClient) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* Notify = reinterpret_cast<const xcb_property_notify_event_t*>(Event);
        if (Notify->atom == XCB_ATOM_WM_NORMAL_HINTS) {
            if (Notify->state == XCB_PROPERTY_NEW_VALUE)
                HintsWritten(Notify->window);
        } else if (Notify->atom == FLink.Atoms.FrameExtents) {
            // The manager's answer to the frame asked for after the hints: it has read them.
            if (const auto It = FStepped.find(Notify->window); It != FStepped.end())
                It->second.PutBack.reset();
            FrameEvent(Notify->window);
        }
        break;
    }
    case XCB_REPARENT_NOTIFY:
        // A window manager without frame extents shows its frame only by reparenting.
        FrameEvent(reinterpret_cast<const xcb_reparent_notify_event_t*>(Event)->window);
        break;
    case XCB_MAP_NOTIFY: {
        const auto* Notify = reinterpret_cast<const xcb_map_notify_event_t*>(Event);
        if (const auto It = FAnswers.find(Notify->window); Notify->event == Notify->window && It != FAnswers.end())
            It->second.Mapped = true;
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* Notify = reinterpret_cast<const xcb_configure_notify_event_t*>(Event);
        if (Notify->event == Notify->window)
            Configured(*Notify, (Event->response_type & SentByClient) != 0);
        break;
    }
    default:
        break;
    }
    return false;
}

void TX11FrameWatch::FrameEvent(xcb_window_t W)
{
    const auto It = FFrames.find(W);
    if (It == FFrames.end())
        return;
    // Copied: the callback may replace its own watch.
    const std::function<void()> OnChange = It->second;
    OnChange();
}

void TX11FrameWatch::Configured(const xcb_configure_notify_event_t& Notify, bool FromManager)
{
    if (const auto Answer = FAnswers.find(Notify.window); Answer != FAnswers.end() && Answer->second.Mapped) {
        // Until the watcher takes one as the placing's answer. It may forget the window as it
        // answers, so the watch is looked up again after.
        const std::function<bool(bool)> OnAnswer = Answer->second.OnAnswer;
        if (OnAnswer && OnAnswer(FromManager))
            FAnswers.erase(Notify.window);
    }
    // Seen before Qt, which may answer it by writing its hints for the size it brings.
    const auto It = FStepped.find(Notify.window);
    if (It == FStepped.end())
        return;
    TStepped& Kept = It->second;
    const QSize Size(Notify.width, Notify.height);
    // Only the manager's own notices give the client's place on the root.
    if (FromManager)
        Kept.Client = QRect(QPoint(Notify.x, Notify.y), Size);
    else
        Kept.Client.setSize(Size);
    if (Kept.PutBack && Size != Kept.PutBack->size()) {
        // The manager rounded the client to steps it read before they went out: it goes back
        // where it was, once.
        const QRect Back = *std::exchange(Kept.PutBack, std::nullopt);
        X11Link::Configure(FLink, Notify.window, Back);
        return;
    }
    if (QWindow* Form = WindowOf(Notify.window))
        KeepOnSteps(*Form, Size);
}

void TX11FrameWatch::HintsWritten(xcb_window_t W)
{
    const auto It = FStepped.find(W);
    if (It == FStepped.end())
        return;
    const auto Before = X11Link::DropSizeSteps(FLink, W);
    if (!Before || It->second.Client.isEmpty() || SizeHints::OnSteps(It->second.Client.size(), *Before))
        return;
    const xcb_window_t Root = X11Link::Root(FLink, W);
    if (Root == XCB_WINDOW_NONE || !X11Link::MayOffer(FLink, Root, FLink.Atoms.RequestFrameExtents))
        return;
    It->second.PutBack = It->second.Client;
    X11Link::AskFrameExtents(FLink, W, Root);
    xcb_flush(FLink.C);
}

void TX11FrameWatch::WatchFrame(xcb_window_t W, std::function<void()> OnChange)
{
    FFrames[W] = std::move(OnChange);
}

void TX11FrameWatch::WatchFirstAnswer(xcb_window_t W, std::function<bool(bool FromManager)> OnAnswer)
{
    FAnswers[W] = {false, std::move(OnAnswer)};
}

void TX11FrameWatch::HoldOnSteps(QWindow& Window, xcb_window_t W, QSize Client)
{
    if (!FStepped.count(W)) {
        // A new screen brings new steps: the base follows once Qt has the window there. The
        // connection goes with the window or the watch, whichever goes first.
        QObject::connect(&Window, &QWindow::screenChanged, &FContext, [this, &Window, W] {
            const auto It = FStepped.find(W);
            if (It != FStepped.end())
                KeepOnSteps(Window, It->second.Client.size());
        });
        FStepped[W].Client = QRect(QPoint(), Client);
    }
    KeepOnSteps(Window, Client);
}

void TX11FrameWatch::Asked(xcb_window_t W, const QRect& Client)
{
    if (const auto It = FStepped.find(W); It != FStepped.end())
        It->second = {Client, std::nullopt};
}

void TX11FrameWatch::Forget(xcb_window_t W)
{
    FFrames.erase(W);
    FStepped.erase(W);
    FAnswers.erase(W);
}
