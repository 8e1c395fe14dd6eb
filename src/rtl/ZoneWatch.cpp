#include "rtl/ZoneWatch.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* ZonePath = "/etc/localtime";
// A chain longer than this is a loop, as the kernel counts (ELOOP).
constexpr int MaxLinks = 40;

// Entries of a folder made, removed, renamed or rewritten, and the folder itself gone.
constexpr std::uint32_t FolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                       IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The zone file at the end of the chain rewritten or replaced. A write is taken when the file
// is closed: read in the middle of a rewrite, it could be half old and half new.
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

/// One watch: a folder, for the entry Name in it, or the zone file itself (Name empty).
struct TWatch {
    int Wd;
    QByteArray Folder;
    QByteArray Name;
};

struct TZoneState {
    enum class TMode {
        Unset,    // not looked at yet
        Fixed,    // TZ names the zone: nothing to watch
        Watched,  // every watch of the chain is set: the zone is read after a change only
        Polled,   // some watch could not be set: the zone is read at every call, as the C
                  // library reads it (a stat, and the file again when it changed)
    };
    TMode Mode = TMode::Unset;
    QPointer<TZoneNotifier> Notifier;
    int Fd = -1;
    std::vector<TWatch> Watches;
    bool Changed = false;
};

TZoneState State;

void RemoveWatches()
{
    for (const TWatch& Watch : State.Watches)
        inotify_rm_watch(State.Fd, Watch.Wd); // a second removal of a shared one fails harmlessly
    State.Watches.clear();
}

/// Adds a watch; several paths may lead to one inode (a link to /etc itself), so masks are
/// added to, never replaced. False when it could not be set.
bool AddWatch(const QByteArray& Path, std::uint32_t Mask, const QByteArray& Folder, const QByteArray& Name)
{
    const int Wd = inotify_add_watch(State.Fd, Path.constData(), Mask | IN_MASK_ADD);
    if (Wd < 0)
        return false;
    State.Watches.push_back({Wd, Folder, Name});
    return true;
}

QByteArray FolderOf(const QByteArray& Path)
{
    const qsizetype Slash = Path.lastIndexOf('/');
    return Slash <= 0 ? QByteArray("/") : Path.left(Slash);
}

QByteArray NameOf(const QByteArray& Path)
{
    return Path.mid(Path.lastIndexOf('/') + 1);
}

/// The text of the link at Path, or empty when it is not a link or cannot be read.
QByteArray LinkText(const QByteArray& Path)
{
    QByteArray Buffer(4096, Qt::Uninitialized);
    const ssize_t Length = ::readlink(Path.constData(), Buffer.data(), static_cast<size_t>(Buffer.size()));
    if (Length <= 0 || Length >= Buffer.size())
        return {};
    Buffer.truncate(Length);
    return Buffer;
}

/// Watches the chain from /etc/localtime as it is now: every link in it and the folder of
/// each, and the file it ends in, or the folder where that file is still to appear. True when
/// every watch was set.
bool Arm()
{
    RemoveWatches();
    QByteArray Path = ZonePath;
    for (int Link = 0; Link <= MaxLinks; ++Link) {
        const QByteArray Folder = FolderOf(Path);
        // The folder shows the entry replaced, renamed over, removed or made.
        if (!AddWatch(Folder, FolderEvents, Folder, NameOf(Path)))
            return false;
        struct stat Entry {};
        if (::lstat(Path.constData(), &Entry) != 0)
            return errno == ENOENT; // still to appear: its folder is watched
        if (!S_ISLNK(Entry.st_mode)) {
            // A folder in the zone's place (a link to /etc) has its entries watched already
            // where it matters; the file is watched for rewrites.
            if (S_ISDIR(Entry.st_mode))
                return true;
            return AddWatch(Path, FileEvents | IN_DONT_FOLLOW, Folder, QByteArray());
        }
        const QByteArray Target = LinkText(Path);
        if (Target.isEmpty())
            return false;
        Path = Target.startsWith('/') ? Target : Folder + '/' + Target;
    }
    // A loop: the C library gives up on it too, and nothing in it will change that unseen.
    return true;
}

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

bool IsCurrent(int Wd)
{
    for (const TWatch& Watch : State.Watches)
        if (Watch.Wd == Wd)
            return true;
    return false;
}

/// Whether Event, on a watch of the chain, changes the chain or the zone; Rearm when the chain
/// must be watched anew, and Reread when the zone is to be read again.
void Classify(const inotify_event& Event, bool& Rearm, bool& Reread)
{
    if (Event.mask & IN_Q_OVERFLOW) {
        Rearm = Reread = true;
        return;
    }
    // Events of watches removed by an earlier arming.
    if (!IsCurrent(Event.wd))
        return;
    if (Event.len == 0) {
        // The watched thing itself: the zone file rewritten or gone, or a folder of the chain
        // gone (a folder's own attributes do not matter).
        for (const TWatch& Watch : State.Watches) {
            if (Watch.Wd != Event.wd)
                continue;
            if (Watch.Name.isEmpty() || (Event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
                Rearm = Reread = true;
                return;
            }
        }
        return;
    }
    const QByteArray Name(Event.name);
    for (const TWatch& Watch : State.Watches) {
        if (Watch.Wd != Event.wd || Watch.Name != Name)
            continue;
        Rearm = true;
        // A new regular file is read once it is closed (IN_CLOSE_WRITE follows); a new link or
        // anything else that was made is whole at once.
        if (Event.mask & IN_CREATE) {
            struct stat Made {};
            const QByteArray Path = Watch.Folder + '/' + Name;
            if (::lstat(Path.constData(), &Made) == 0 && S_ISREG(Made.st_mode))
                return;
        }
        Reread = true;
        return;
    }
}

void ArmAndSetMode()
{
    State.Mode = Arm() ? TZoneState::TMode::Watched : TZoneState::TMode::Polled;
}

void ReadEvents()
{
    alignas(inotify_event) char Buffer[4096];
    bool Rearm = false;
    bool Reread = false;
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
            Classify(*Event, Rearm, Reread);
        }
    }
    if (Rearm && State.Mode != TZoneState::TMode::Fixed)
        ArmAndSetMode();
    State.Changed = State.Changed || Reread;
}

/// The inotify descriptor and its notifier; false when there is none (no event loop, or no
/// inotify).
bool OpenNotifier()
{
    if (State.Fd >= 0 && State.Notifier)
        return true;
    QCoreApplication* App = QCoreApplication::instance();
    if (!App)
        return false;
    State.Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (State.Fd < 0)
        return false;
    State.Notifier = new TZoneNotifier(State.Fd, App);
    QObject::connect(State.Notifier.data(), &QSocketNotifier::activated, [] { ReadEvents(); });
    return true;
}

} // namespace

namespace ZoneWatch {

void Refresh()
{
    using TMode = TZoneState::TMode;
    // The descriptor was closed with the application that ran the watch; a later one starts
    // it again.
    if (State.Fd >= 0 && !State.Notifier) {
        State.Fd = -1;
        State.Watches.clear();
        if (State.Mode != TMode::Fixed)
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
        State.Changed = false;
        ReadZone();
        return;
    case TMode::Fixed:
        return;
    case TMode::Watched:
        if (!State.Changed)
            return;
        State.Changed = false;
        ReadZone();
        return;
    case TMode::Polled:
        // Until every watch can be set again, the zone is read at every call; once they are,
        // a change made meanwhile is read here as well.
        if (OpenNotifier())
            ArmAndSetMode();
        State.Changed = false;
        ReadZone();
        return;
    }
}

} // namespace ZoneWatch
