#pragma once

#include <QMargins>
#include <QRect>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

/// What the X11 window manager's frame looks like around one of our windows.
///
/// Qt does not ask the window manager for its frame before a window is mapped, so outer bounds
/// set before the first show would be off by the frame. These calls ask and read it directly.
/// Every call is a no-op returning nothing when the program does not run on X11.
namespace X11Frame {

/// What the calls below keep while the program runs on X11: the atoms they use and the filter
/// that watches the frames. Made once the Qt application object exists, gone before it (the
/// platform session holds it); without one, nothing below runs on X11.
class TSession {
public:
    TSession();
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;
    TSession(TSession&&) = delete;
    TSession& operator=(TSession&&) = delete;

    struct TState;

private:
    std::unique_ptr<TState> FState;
};

/// Whether the program runs on X11, where it places its own windows.
bool Available();

/// The frame around Window, in the window system's pixels: the extents the running window
/// manager has published for it (_NET_FRAME_EXTENTS), when they are plausible (none negative,
/// the frame no larger than the screen); where no manager that publishes them runs, the
/// distance from Window to the edges of its top-level ancestor (the frame window it was
/// reparented into), which is zero while it is not reparented, as after its manager was killed.
/// Nothing while a running window manager that may publish extents (it lists them, or its list
/// of what it offers is missing) has not yet published plausible ones for Window.
std::optional<QMargins> Read(WId Window);

/// A window's client area in root coordinates and the frame around it, in the window system's
/// pixels, as the X server had them at one moment.
struct TFrameRead {
    QRect Client;
    /// As Read gives them: nothing while the frame is not known yet.
    std::optional<QMargins> Margins;
};

/// Reads Window's client area and frame at once: every request is sent before the first answer
/// is taken, so that under a window manager that publishes its extents the read takes two round
/// trips (the second asks the manager's check window whether it still runs). Nothing when the
/// client area cannot be read.
std::optional<TFrameRead> ReadFrame(WId Window);

/// Native margins in the logical pixels of a window of device-pixel ratio Ratio.
QMargins ToLogical(const QMargins& Native, qreal Ratio);

/// Asks the window manager for the frame it would give the not yet mapped Window
/// (_NET_REQUEST_FRAME_EXTENTS) and waits up to TimeoutMs for the answer. Asked whenever a
/// manager runs (its check window alive), unless its list of what it offers leaves the request
/// out. Nothing when no manager runs, or it does not answer in time.
std::optional<QMargins> Request(WId Window, int TimeoutMs);

/// The client area of Window in root coordinates, as the X server has it now.
std::optional<QRect> ClientOnRoot(WId Window);

/// Asks for Window's client area at Client, in root coordinates and the window system's pixels,
/// as Qt asks for a geometry it sets: exactly, where Qt's own rounding of logical pixels
/// cannot say it. The size steps Qt asks of the window manager when it scales go first, so that
/// the manager does not round the size to them.
void Place(WId Window, const QRect& Client);

/// Keeps the client of Window, Client device pixels now, on the size steps Qt asks of the window
/// manager, by the base size it gives with them, from now on: as the window is configured and
/// as it changes screen. Without it, a manager that reads the steps before Place takes them out
/// rounds the client to them. Nothing where the program does not run on X11.
void HoldOnSteps(QWindow& Window, QSize Client);

/// Runs Show, which maps Window, and takes out the size steps Qt wrote as it did (see Place).
/// Show alone where the program does not run on X11.
void Map(WId Window, const std::function<void()>& Show);

/// Calls OnChange whenever the window manager publishes new frame extents for Window or
/// reparents it into a frame of its own.
/// One watch per window; a new one replaces the old; an empty OnChange removes it.
void Watch(WId Window, std::function<void()> OnChange);

/// Calls OnAnswer at each ConfigureNotify Window gets after it is mapped, with whether the
/// window manager sent it, until OnAnswer takes one as the window system's first answer to
/// where the window asked to be (a compositor's placement through Xwayland) and returns true.
/// Watch with an empty OnChange removes it too.
void WatchFirstAnswer(WId Window, std::function<bool(bool FromManager)> OnAnswer);

} // namespace X11Frame
