#include "rtl/ZoneWatch.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr const char* ZoneFolder = "/etc";
constexpr const char* ZoneName = "localtime";
constexpr const char* ZonePath = "/etc/localtime";

// An entry of the folder named localtime made, removed, renamed or rewritten: a replaced link.
constexpr std::uint32_t FolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_ONLYDIR;
// The zone file itself (the link followed) rewritten or replaced. A write is taken when the
// file is closed: read in the middle of a rewrite, it could be half old and half new.
constexpr std::uint32_t FileEvents = IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

/// The inotify descriptor, closed with the notifier that the application owns.
class TZoneNotifier final : public QSocketNotifier {
public:
    TZoneNotifier(int Fd, QObject* Parent)
        : QSocketNotifier(Fd, QSocketNotifier::Read, Parent)
    {
    }
    ~TZoneNotifier() override { ::close(static_cast<int>(socket())); }
};

struct TZoneState {
    enum class TMode { Unset, Fixed, Watched, Unwatched };
    TMode Mode = TMode::Unset;
    QPointer<TZoneNotifier> Notifier;
    int Fd = -1;
    int FolderWatch = -1;
    int FileWatch = -1;
    bool Changed = false;
};

TZoneState State;

/// Watches the file /etc/localtime names now; a link replaced since points to another file.
void WatchFile()
{
    const int Watch = inotify_add_watch(State.Fd, ZonePath, FileEvents);
    if (State.FileWatch >= 0 && State.FileWatch != Watch)
        inotify_rm_watch(State.Fd, State.FileWatch);
    State.FileWatch = Watch;
}

void ReadEvents()
{
    alignas(inotify_event) char Buffer[4096];
    bool Changed = false;
    for (;;) {
        const ssize_t Length = ::read(State.Fd, Buffer, sizeof Buffer);
        if (Length <= 0) {
            if (Length < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t At = 0; At < Length;) {
            const auto* Event = reinterpret_cast<const inotify_event*>(Buffer + At);
            At += static_cast<ssize_t>(sizeof(inotify_event) + Event->len);
            if (Event->mask & IN_Q_OVERFLOW)
                Changed = true;
            else if (Event->wd == State.FolderWatch)
                Changed = Changed || (Event->len > 0 && std::strcmp(Event->name, ZoneName) == 0);
            else if (Event->wd == State.FileWatch) {
                Changed = true;
                if (Event->mask & IN_IGNORED)
                    State.FileWatch = -1;
            }
        }
    }
    if (!Changed)
        return;
    WatchFile();
    State.Changed = true;
}

bool StartWatching()
{
    QCoreApplication* App = QCoreApplication::instance();
    if (!App)
        return false;
    State.Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (State.Fd < 0)
        return false;
    State.FolderWatch = inotify_add_watch(State.Fd, ZoneFolder, FolderEvents);
    if (State.FolderWatch < 0) {
        ::close(State.Fd);
        State.Fd = -1;
        return false;
    }
    State.FileWatch = -1;
    WatchFile();
    State.Notifier = new TZoneNotifier(State.Fd, App);
    QObject::connect(State.Notifier.data(), &QSocketNotifier::activated, [] { ReadEvents(); });
    return true;
}

} // namespace

namespace ZoneWatch {

void Refresh()
{
    using TMode = TZoneState::TMode;
    // The watch ends with the application that ran it; a later one starts it again.
    if (State.Mode == TMode::Watched && !State.Notifier)
        State.Mode = TMode::Unset;
    switch (State.Mode) {
    case TMode::Unset:
        if (std::getenv("TZ"))
            State.Mode = TMode::Fixed;
        else
            State.Mode = StartWatching() ? TMode::Watched : TMode::Unwatched;
        tzset();
        return;
    case TMode::Fixed:
        return;
    case TMode::Watched:
        if (!State.Changed)
            return;
        State.Changed = false;
        tzset();
        return;
    case TMode::Unwatched:
        // The C library looks whether the file changed (one stat) and reads it again if so.
        tzset();
        return;
    }
}

} // namespace ZoneWatch
