#include "rtl/ZoneWatch.h"

#include "rtl/ZoneChain.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace {

constexpr const char* ZonePath = "/etc/localtime";

struct TZoneState {
    enum class TMode {
        Unset,    // not looked at yet, or the event loop that watched is gone
        Fixed,    // TZ names the zone: nothing to watch
        Watched,  // every watch of the chain is set: the zone is read after a change only
        Polled,   // some watch could not be set: the zone is read at every call, as the C
                  // library reads it (a stat, and the file again when it changed)
    };
    TMode Mode = TMode::Unset;
    TZoneChain Chain{ZonePath};
    // Lives with the application: its end closes the chain's descriptor.
    QPointer<QSocketNotifier> Notifier;
};

TZoneState State;

/// The notifier of the chain's descriptor; the descriptor is closed with it.
class TZoneNotifier final : public QSocketNotifier {
public:
    TZoneNotifier(int Fd, QObject* Parent)
        : QSocketNotifier(Fd, QSocketNotifier::Read, Parent)
    {
    }
    ~TZoneNotifier() override { State.Chain.Close(); }
};

/// Opening what stands at /etc/localtime must not block: a FIFO or a device there would hold
/// the C library's read for good. A missing file, a folder or a regular file is safe to read.
bool SafeToRead()
{
    struct stat Info {};
    if (::stat(ZonePath, &Info) != 0)
        return true;
    return S_ISREG(Info.st_mode) || S_ISDIR(Info.st_mode);
}

void ReadZone()
{
    if (SafeToRead())
        tzset();
}

void ArmAndSetMode()
{
    State.Mode = State.Chain.Arm() ? TZoneState::TMode::Watched : TZoneState::TMode::Polled;
}

/// The descriptor's notifier; false when there is none (no event loop, or no inotify).
bool OpenNotifier()
{
    if (State.Notifier)
        return true;
    QCoreApplication* App = QCoreApplication::instance();
    if (!App || !State.Chain.Open())
        return false;
    State.Notifier = new TZoneNotifier(State.Chain.Fd(), App);
    QObject::connect(State.Notifier.data(), &QSocketNotifier::activated, [] {
        if (State.Chain.Drain() && State.Mode != TZoneState::TMode::Fixed)
            ArmAndSetMode();
    });
    return true;
}

} // namespace

namespace ZoneWatch {

void Refresh()
{
    using TMode = TZoneState::TMode;
    // The descriptor was closed with the application that ran the watch; a later one starts
    // it again.
    if ((State.Mode == TMode::Watched || State.Mode == TMode::Polled) && !State.Notifier) {
        State.Chain.Close();
        State.Mode = TMode::Unset;
    }
    switch (State.Mode) {
    case TMode::Unset:
        if (std::getenv("TZ")) {
            State.Mode = TMode::Fixed;
            tzset();
            return;
        }
        State.Mode = TMode::Polled;
        if (OpenNotifier())
            ArmAndSetMode();
        State.Chain.TakeChanged();
        ReadZone();
        return;
    case TMode::Fixed:
        return;
    case TMode::Watched:
        if (!State.Chain.TakeChanged())
            return;
        ReadZone();
        return;
    case TMode::Polled:
        // Until every watch can be set again, the zone is read at every call; once they are,
        // a change made meanwhile is read here as well.
        if (OpenNotifier())
            ArmAndSetMode();
        State.Chain.TakeChanged();
        ReadZone();
        return;
    }
}

} // namespace ZoneWatch
