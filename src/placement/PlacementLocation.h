#pragma once

#include <QByteArray>

/// Why the placement file is where it is, or why there is none.
enum class TPlacementReason {
    /// Beside the executable, named after it: that file can be written, or made in its folder.
    BesideProgram,
    /// The user's own file, because the executable lies under /usr, which is never written.
    SystemFolder,
    /// The user's own file, because the file beside the executable cannot be written.
    FolderNotWritable,
    /// None: the executable was deleted, or cannot be found.
    ProgramGone,
    /// None: the file beside the executable would be the executable itself.
    OwnFile,
    /// None: neither beside the executable nor in a folder of the user's own can a file be
    /// written (no usable HOME, a home that cannot be written).
    NoUsableFolder,
};

/// Where the users' state folders are, as the environment names them; empty when unset.
struct TStateEnvironment {
    QByteArray XdgStateHome;
    QByteArray Home;

    /// The values this process was started with.
    static TStateEnvironment OfProcess();
};

/// The placement file of one run, every path kept as the file system's bytes.
struct TPlacementLocation {
    TPlacementReason Reason = TPlacementReason::ProgramGone;
    /// The file that is read and written; empty when there is none.
    QByteArray File;
    /// For the user's own file: its folder, made (mode 0700, with any missing parent) before a
    /// save, and the file beside the executable that this user owns and may read, if any: where
    /// File does not exist yet, its content is the starting point.
    QByteArray Folder;
    QByteArray Seed;
    /// The folder found that cannot be written: the executable's, or the nearest existing
    /// folder of the user's own file for NoUsableFolder.
    QByteArray Blocked;

    bool IsPerUser() const { return Reason == TPlacementReason::SystemFolder || Reason == TPlacementReason::FolderNotWritable; }
};

/// Where the executable at Executable (an absolute path, or empty when it is gone) keeps its
/// placement for this user, looked at now and changing nothing. Beside it, with ".ini" for its
/// extension, where that file can be written or made and the executable is not under /usr;
/// else $XDG_STATE_HOME/tokei/NAME.ini (XDG_STATE_HOME only when absolute; else
/// $HOME/.local/state), NAME.ini being the name of the file beside it.
TPlacementLocation LocatePlacement(const QByteArray& Executable, const TStateEnvironment& Environment);

/// Makes Location's folder for the user's own file where it is missing, each new folder with
/// mode 0700. True when it stands (or none is needed).
bool MakePlacementFolder(const TPlacementLocation& Location);

/// The bytes of Location's seed, read only when it is still a regular file that this user owns;
/// empty otherwise.
QByteArray ReadPlacementSeed(const TPlacementLocation& Location);
