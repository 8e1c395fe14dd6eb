#include "rtl/ZoneChain.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A chain longer than this is a loop, as the kernel counts (ELOOP).
constexpr int MaxLinks = 40;

// Entries of a folder made, removed, renamed or rewritten, and the folder itself gone.
constexpr std::uint32_t FolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                       IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The zone file at the end of the chain rewritten or replaced. A write is taken when the file
// is closed: read in the middle of a rewrite, it could be half old and half new.
constexpr std::uint32_t FileEvents = IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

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

} // namespace

TZoneChain::TZoneChain(QByteArray Path)
    : Path_(std::move(Path))
{
}

TZoneChain::~TZoneChain()
{
    Close();
}

bool TZoneChain::Open()
{
    if (Fd_ < 0)
        Fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return Fd_ >= 0;
}

void TZoneChain::Close()
{
    if (Fd_ >= 0)
        ::close(Fd_);
    Fd_ = -1;
    Watches_.clear();
    Changed_ = false;
}

/// Adds a watch; several paths may lead to one inode (a link to /etc itself), and a watch the
/// chain held before is the same one again, so masks are added to, never replaced.
bool TZoneChain::AddWatch(std::vector<TWatch>& Into, const QByteArray& Path, unsigned Mask, const QByteArray& Folder,
                          const QByteArray& Name)
{
    const int Wd = inotify_add_watch(Fd_, Path.constData(), Mask | IN_MASK_ADD);
    if (Wd < 0)
        return false;
    Into.push_back({Wd, Folder, Name});
    return true;
}

bool TZoneChain::Arm()
{
    if (Fd_ < 0) {
        Watches_.clear();
        return false;
    }
    std::vector<TWatch> Next;
    // A chain that runs out of links is a loop: the C library gives up on it too, and nothing
    // in it will change that unseen.
    bool Whole = true;
    QByteArray Path = Path_;
    for (int Link = 0; Link <= MaxLinks; ++Link) {
        const QByteArray Folder = FolderOf(Path);
        // The folder shows the entry replaced, renamed over, removed, made or written. It is
        // watched before the entry is looked at, so a change after the look is an event.
        if (!AddWatch(Next, Folder, FolderEvents, Folder, NameOf(Path))) {
            Whole = false;
            break;
        }
        struct stat Entry {};
        if (::lstat(Path.constData(), &Entry) != 0) {
            Whole = errno == ENOENT; // still to appear: its folder is watched
            break;
        }
        if (!S_ISLNK(Entry.st_mode)) {
            // A folder in the zone's place (a link to /etc) has its entries watched already
            // where it matters; the file is watched for rewrites.
            Whole = S_ISDIR(Entry.st_mode) || AddWatch(Next, Path, FileEvents | IN_DONT_FOLLOW, Folder, QByteArray());
            break;
        }
        const QByteArray Target = LinkText(Path);
        if (Target.isEmpty()) {
            Whole = false;
            break;
        }
        Path = Target.startsWith('/') ? Target : Folder + '/' + Target;
    }
    // Only now do the watches the chain no longer holds go; one still held has its old
    // descriptor, which the kernel gave again, and its events stay the chain's.
    for (const TWatch& Old : Watches_) {
        const bool Kept = std::any_of(Next.begin(), Next.end(), [&](const TWatch& New) { return New.Wd == Old.Wd; });
        if (!Kept)
            inotify_rm_watch(Fd_, Old.Wd); // a second removal of a shared one fails harmlessly
    }
    Watches_ = std::move(Next);
    return Whole;
}

bool TZoneChain::IsCurrent(int Wd) const
{
    return std::any_of(Watches_.begin(), Watches_.end(), [Wd](const TWatch& Watch) { return Watch.Wd == Wd; });
}

/// Whether an event on a watch of the chain changes the chain or the zone: Rearm when the
/// chain must be watched anew, and the zone noted as changed when it is to be read again.
void TZoneChain::Classify(unsigned Mask, int Wd, const QByteArray& Name, bool& Rearm)
{
    if (Mask & IN_Q_OVERFLOW) {
        Rearm = Changed_ = true;
        return;
    }
    // Events of watches that an earlier arming removed.
    if (!IsCurrent(Wd))
        return;
    if (Name.isEmpty()) {
        // The watched thing itself: the zone file rewritten or gone, or a folder of the chain
        // gone (a folder's own attributes do not matter).
        for (const TWatch& Watch : Watches_) {
            if (Watch.Wd != Wd)
                continue;
            if (Watch.Name.isEmpty() || (Mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
                Rearm = Changed_ = true;
                return;
            }
        }
        return;
    }
    for (const TWatch& Watch : Watches_) {
        if (Watch.Wd != Wd || Watch.Name != Name)
            continue;
        Rearm = true;
        // A regular file just opened to be written is read once it is closed (its folder's
        // IN_CLOSE_WRITE follows, and the folder stays watched through the arming). A new
        // name for a file that is already whole (a hard link), a new link, or anything else
        // made is read at once.
        if (Mask & IN_CREATE) {
            struct stat Made {};
            const QByteArray Path = Watch.Folder + '/' + Name;
            if (::lstat(Path.constData(), &Made) == 0 && S_ISREG(Made.st_mode) && Made.st_nlink <= 1)
                return;
        }
        Changed_ = true;
        return;
    }
}

bool TZoneChain::Drain()
{
    alignas(inotify_event) char Buffer[4096];
    bool Rearm = false;
    while (Fd_ >= 0) {
        const ssize_t Length = ::read(Fd_, Buffer, sizeof Buffer);
        if (Length <= 0) {
            if (Length < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t At = 0; At < Length;) {
            const auto* Event = reinterpret_cast<const inotify_event*>(Buffer + At);
            At += static_cast<ssize_t>(sizeof(inotify_event) + Event->len);
            Classify(Event->mask, Event->wd, Event->len ? QByteArray(Event->name) : QByteArray(), Rearm);
        }
    }
    return Rearm;
}

bool TZoneChain::TakeChanged()
{
    return std::exchange(Changed_, false);
}
