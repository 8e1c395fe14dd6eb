#pragma once

#include "platform/X11Link.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QRect>
#include <QSize>

#include <functional>
#include <map>
#include <optional>

class QWindow;

/// Watches the X events of the program's windows, seen before Qt sees them: the frames the
/// window manager publishes or reparents them into, the size hints Qt writes (the steps go out
/// at once, without holding the server), the sizes the windows are configured to (kept on Qt's
/// steps by the base size), and the first configure after a map (the placing's answer).
class TX11FrameWatch : public QAbstractNativeEventFilter {
public:
    explicit TX11FrameWatch(const X11Link::TLink& Link)
        : FLink(Link)
    {
    }

    bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr* Result) override;

    /// OnChange runs whenever the manager publishes new extents for W or reparents it.
    void WatchFrame(xcb_window_t W, std::function<void()> OnChange);
    /// OnAnswer runs at each ConfigureNotify W gets after it is mapped, with whether the
    /// manager sent it, until it returns true.
    void WatchFirstAnswer(xcb_window_t W, std::function<bool(bool FromManager)> OnAnswer);
    /// Window's client, Client device pixels now, is kept on Qt's steps from now on.
    void HoldOnSteps(QWindow& Window, xcb_window_t W, QSize Client);
    /// The program asked for W's client at Client (root coordinates, device pixels).
    void Asked(xcb_window_t W, const QRect& Client);
    /// Everything watched of W goes.
    void Forget(xcb_window_t W);

private:
    /// A window kept on Qt's steps: its client as last configured, in root coordinates, and
    /// where it goes back to should the manager round it to steps it read before they went out.
    struct TStepped {
        QRect Client;
        std::optional<QRect> PutBack;
    };
    /// A window whose placing's first answer is awaited: whether it has been mapped yet.
    struct TAnswer {
        bool Mapped = false;
        std::function<bool(bool FromManager)> OnAnswer;
    };

    void FrameEvent(xcb_window_t W);
    void Configured(const xcb_configure_notify_event_t& Notify, bool FromManager);
    /// Qt wrote W's hints: the steps go out at once. Where the client is off the steps, a
    /// manager that reads them first rounds it; the manager is then asked for the frame, whose
    /// answer comes after it has read the hints twice, and until it does, a rounding is undone.
    void HintsWritten(xcb_window_t W);

    const X11Link::TLink& FLink;
    std::map<xcb_window_t, std::function<void()>> FFrames;
    std::map<xcb_window_t, TStepped> FStepped;
    std::map<xcb_window_t, TAnswer> FAnswers;
    // What the watch's connections to the windows belong to: they go with it.
    QObject FContext;
};
