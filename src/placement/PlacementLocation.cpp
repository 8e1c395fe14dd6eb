#include "placement/PlacementLocation.h"

#include "rtl/Paths.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Path without the slashes it ends in, "/" itself aside.
QByteArray WithoutTrailingSlashes(QByteArray Path)
{
    while (Path.size() > 1 && Path.endsWith('/'))
        Path.chop(1);
    return Path;
}

QByteArray FolderOf(const QByteArray& Path)
{
    const qsizetype Slash = Path.lastIndexOf('/');
    return Slash <= 0 ? QByteArray("/") : Path.left(Slash);
}

bool Exists(const QByteArray& Path)
{
    struct stat Info {};
    return ::lstat(Path.constData(), &Info) == 0;
}

bool IsWritableFolder(const QByteArray& Path)
{
    struct stat Info {};
    return ::stat(Path.constData(), &Info) == 0 && S_ISDIR(Info.st_mode) && ::access(Path.constData(), W_OK | X_OK) == 0;
}

/// The folder the users' state goes in: XDG_STATE_HOME where it is an absolute path (the XDG
/// base directory rules ignore a relative one), else ~/.local/state; empty without an
/// absolute HOME.
QByteArray StateHome(const TStateEnvironment& Environment)
{
    if (Environment.XdgStateHome.startsWith('/'))
        return WithoutTrailingSlashes(Environment.XdgStateHome);
    if (Environment.Home.startsWith('/'))
        return WithoutTrailingSlashes(Environment.Home) + "/.local/state";
    return {};
}

/// The first folder from Folder upwards that exists: the one a save makes the rest in.
QByteArray NearestExisting(QByteArray Folder)
{
    while (Folder != "/" && !Exists(Folder))
        Folder = FolderOf(Folder);
    return Folder;
}

} // namespace

TStateEnvironment TStateEnvironment::OfProcess()
{
    return {qgetenv("XDG_STATE_HOME"), qgetenv("HOME")};
}

TPlacementLocation LocatePlacement(const QByteArray& Executable, const TStateEnvironment& Environment)
{
    TPlacementLocation Location;
    if (!Executable.startsWith('/') || !FileExists(Executable))
        return Location;
    const QByteArray Beside = ChangeFileExt(Executable, QByteArrayLiteral(".ini"));
    // An executable whose own name ends in ".ini" is its own placement file: it is neither
    // read as one nor ever written, and no other file stands in for it.
    if (IsRunningExecutable(Beside)) {
        Location.Reason = TPlacementReason::OwnFile;
        return Location;
    }
    // /usr is read-only at run time (FHS), even where root could write it.
    const bool UnderUsr = Executable.startsWith("/usr/");
    if (!UnderUsr) {
        // What stands there decides, a link followed: a dangling link, like no file, is judged
        // by the folder, and the store then leaves it alone as ever.
        struct stat Info {};
        const bool Stands = ::stat(Beside.constData(), &Info) == 0;
        const bool Works = Stands ? ::access(Beside.constData(), W_OK) == 0 : IsWritableFolder(FolderOf(Beside));
        if (Works) {
            Location.Reason = TPlacementReason::BesideProgram;
            Location.File = Beside;
            return Location;
        }
        Location.Blocked = Stands ? Beside : FolderOf(Beside) + '/';
    }

    const QByteArray Home = StateHome(Environment);
    if (Home.isEmpty()) {
        Location.Reason = TPlacementReason::NoUsableFolder;
        Location.Blocked.clear();
        return Location;
    }
    const QByteArray Folder = Home + "/tokei";
    const QByteArray Nearest = NearestExisting(Folder);
    if (!IsWritableFolder(Nearest)) {
        Location.Reason = TPlacementReason::NoUsableFolder;
        Location.Blocked = Nearest == "/" ? Nearest : Nearest + '/';
        return Location;
    }
    Location.Reason = UnderUsr ? TPlacementReason::SystemFolder : TPlacementReason::FolderNotWritable;
    Location.Folder = Folder;
    Location.File = Folder + '/' + Beside.mid(Beside.lastIndexOf('/') + 1);
    if (!Exists(Location.File) && Exists(Beside))
        Location.Seed = Beside;
    return Location;
}

bool MakePlacementFolder(const TPlacementLocation& Location)
{
    if (Location.Folder.isEmpty())
        return true;
    // Each missing folder from the top down, private to the user as the XDG rules ask.
    for (qsizetype Slash = Location.Folder.indexOf('/', 1); ; Slash = Location.Folder.indexOf('/', Slash + 1)) {
        const QByteArray Part = Slash < 0 ? Location.Folder : Location.Folder.left(Slash);
        if (::mkdir(Part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (Slash < 0)
            break;
    }
    return IsWritableFolder(Location.Folder);
}

QByteArray ReadPlacementSeed(const TPlacementLocation& Location)
{
    if (Location.Seed.isEmpty())
        return {};
    // Not blocking on a FIFO, and judged by what was opened, not by a name that may change.
    const int File = ::open(Location.Seed.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (File < 0)
        return {};
    QByteArray Bytes;
    struct stat Info {};
    if (::fstat(File, &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_uid == ::geteuid()) {
        char Buffer[4096];
        for (;;) {
            const ssize_t Length = ::read(File, Buffer, sizeof Buffer);
            if (Length < 0 && errno == EINTR)
                continue;
            if (Length < 0) {
                Bytes.clear();
                break;
            }
            if (Length == 0)
                break;
            Bytes.append(Buffer, Length);
        }
    }
    ::close(File);
    return Bytes;
}
