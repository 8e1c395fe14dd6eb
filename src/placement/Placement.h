#pragma once

#include "placement/PlacementLocation.h"
#include "rtl/IniFile.h"
#include "rtl/NativeFileName.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class TForm;

/// Where the window's placement is kept: beside the executable, named after it with ".ini";
/// where that cannot be written or the executable is under /usr, in the user's own state folder
/// under the same name (see LocatePlacement).
class TPlacementFile {
public:
    /// No file: nothing is read or written.
    TPlacementFile() = default;
    /// The placement file of the executable at Executable; none when Executable is empty.
    explicit TPlacementFile(const QString& Executable);
    explicit TPlacementFile(const QByteArray& Executable);
    /// The placement file of the running executable, worked out anew from the running image at
    /// each use: beside the executable as it is named then (renamed, or replaced by a new
    /// build); none once it was deleted.
    static TPlacementFile OfRunningExecutable();

    /// Where the file is at this moment, and why, for this process's user and environment.
    TPlacementLocation Locate() const;
    /// The file's path now, as text; empty when there is none, or when it is the running
    /// executable's own file (its name ends in ".ini", or a link or hard link leads there).
    QString Path() const;

private:
    bool FNone = true;
    bool FOfRunningImage = false;
    QByteArray FExecutable;
};

/// The outer bounds a window gets for a value the file does not hold: the frame's corner at the
/// screen's origin, 200 by 160 with the frame, so the client area is smaller than designed by
/// the frame.
inline constexpr int DefaultLeft = 0;
inline constexpr int DefaultTop = 0;
inline constexpr int DefaultWidth = 200;
inline constexpr int DefaultHeight = 160;

/// The outer width and height the file holds, each its default above where it holds none; read
/// only, before the window exists.
QSize StoredOuterSize(const TPlacementFile& File);

/// The placement file's write-back after a restore: the store as it was read, to be written
/// once, for the restore to be complete.
class TPlacementWriteBack {
public:
    /// Nothing to write.
    TPlacementWriteBack() = default;
    /// Store, read through Name, which stays open until the write.
    TPlacementWriteBack(std::unique_ptr<TNativeFileName> Name, TIniFile Store);

    /// Writes the file back as it was read (for a user's own file that does not exist yet, as
    /// its seed was read), the first time; later calls write nothing. A failed write leaves the
    /// old file whole and shows nothing.
    void Write();
    /// Whether Write has a file still to write.
    bool Pending() const { return FStore.has_value(); }

private:
    std::unique_ptr<TNativeFileName> FName;
    std::optional<TIniFile> FStore;
};

/// Applies the stored outer bounds to Form one by one, left, top, width, height, each at once
/// (a size change lays the face out before the next is read); a missing or unreadable value
/// gives its default above. Gives the write-back that completes the restore, for the caller to
/// make before anything else may write the file.
[[nodiscard]] TPlacementWriteBack ApplyPlacement(TForm& Form, const TPlacementFile& File);

/// ApplyPlacement, then its write-back at once.
void RestorePlacement(TForm& Form, const TPlacementFile& File);

/// Stores Form's present outer bounds (its BoundsRect, read once) in the placement file, keeping
/// whatever else it holds. Nothing is written once the executable was deleted.
void SavePlacement(TForm& Form, const TPlacementFile& File);
