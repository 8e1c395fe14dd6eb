#include "placement/Placement.h"

#include "gui/Forms.h"
#include "rtl/IniFile.h"
#include "rtl/NativeFileName.h"
#include "rtl/Paths.h"

#include <QFile>

#include <utility>

namespace {
const QString Section = QStringLiteral("Form");

/// The store of Location's file, read through the file's own bytes; a user's own file that
/// does not exist yet starts from its seed. With no file to read, only the seed is read.
TIniFile OpenStore(const TPlacementLocation& Location, const TNativeFileName& Name)
{
    const QByteArray Seed = ReadPlacementSeed(Location);
    return Name.FileName().isEmpty() ? TIniFile::FromBytes(Seed) : TIniFile(Name.FileName(), Seed);
}
} // namespace

TPlacementFile::TPlacementFile(const QString& Executable)
    : TPlacementFile(QFile::encodeName(Executable))
{
}

TPlacementFile::TPlacementFile(const QByteArray& Executable)
    : FNone(Executable.isEmpty())
    , FExecutable(Executable)
{
}

TPlacementFile TPlacementFile::OfRunningExecutable()
{
    TPlacementFile File;
    File.FNone = false;
    File.FOfRunningImage = true;
    return File;
}

TPlacementLocation TPlacementFile::Locate() const
{
    if (FNone)
        return {};
    return LocatePlacement(FOfRunningImage ? ExecutablePath() : FExecutable, TStateEnvironment::OfProcess());
}

QString TPlacementFile::Path() const
{
    return QFile::decodeName(Locate().File);
}

QSize StoredOuterSize(const TPlacementFile& File)
{
    const TPlacementLocation Location = File.Locate();
    const TNativeFileName Name(Location.File);
    const TIniFile Ini = OpenStore(Location, Name);
    try {
        return {Ini.ReadInteger(Section, QStringLiteral("W"), DefaultWidth), Ini.ReadInteger(Section, QStringLiteral("H"), DefaultHeight)};
    } catch (...) {
        return {DefaultWidth, DefaultHeight};
    }
}

TPlacementWriteBack::TPlacementWriteBack(std::unique_ptr<TNativeFileName> Name, TIniFile Store)
    : FName(std::move(Name))
    , FStore(std::move(Store))
{
}

void TPlacementWriteBack::Write()
{
    if (!FStore)
        return;
    // A failed save leaves the old file whole and, like every failure here, shows nothing:
    // the window opens regardless.
    static_cast<void>(FStore->UpdateFile());
    FStore.reset();
    FName.reset();
}

TPlacementWriteBack ApplyPlacement(TForm& Form, const TPlacementFile& File)
{
    const TPlacementLocation Location = File.Locate();
    // A folder that could not be made leaves the seed to read and nothing to write.
    // It names the file until the write-back: a folder whose name is not text stays open.
    auto Name = std::make_unique<TNativeFileName>(MakePlacementFolder(Location) ? Location.File : QByteArray());
    TIniFile Ini = OpenStore(Location, *Name);
    try {
        Form.Left = Ini.ReadInteger(Section, QStringLiteral("X"), DefaultLeft);
        Form.Top = Ini.ReadInteger(Section, QStringLiteral("Y"), DefaultTop);
        Form.Width = Ini.ReadInteger(Section, QStringLiteral("W"), DefaultWidth);
        Form.Height = Ini.ReadInteger(Section, QStringLiteral("H"), DefaultHeight);
    } catch (...) {
        // A failure keeps the bounds applied so far; the window shows regardless.
    }
    // Written back as read, a file absent until now included.
    return TPlacementWriteBack(std::move(Name), std::move(Ini));
}

void RestorePlacement(TForm& Form, const TPlacementFile& File)
{
    ApplyPlacement(Form, File).Write();
}

void SavePlacement(TForm& Form, const TPlacementFile& File)
{
    // Worked out once, now: the executable may have been renamed or deleted since the start.
    const TPlacementLocation Location = File.Locate();
    if (Location.File.isEmpty() || !MakePlacementFolder(Location))
        return;
    const TNativeFileName Name(Location.File);
    if (Name.FileName().isEmpty())
        return;
    TIniFile Ini = OpenStore(Location, Name);
    // The four numbers of one moment, read from the window system once.
    const QRect Bounds = Form.BoundsRect();
    try {
        Ini.WriteInteger(Section, QStringLiteral("X"), Bounds.x());
        Ini.WriteInteger(Section, QStringLiteral("Y"), Bounds.y());
        Ini.WriteInteger(Section, QStringLiteral("W"), Bounds.width());
        Ini.WriteInteger(Section, QStringLiteral("H"), Bounds.height());
    } catch (...) {
        // Whatever was written before the failure is still saved below.
    }
    // A failed save leaves the old file whole and shows nothing: the window closes regardless.
    static_cast<void>(Ini.UpdateFile());
}
