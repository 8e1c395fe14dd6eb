#include "placement/Placement.h"

#include "gui/Forms.h"
#include "rtl/IniFile.h"
#include "rtl/Paths.h"

namespace {
const QString Section = QStringLiteral("Form");
}

TPlacementFile::TPlacementFile(const QString& Executable)
    : FExecutable(Executable)
    , FPath(Executable.isEmpty() ? QString() : ChangeFileExt(Executable, QStringLiteral(".ini")))
{
}

TPlacementFile TPlacementFile::OfRunningExecutable()
{
    TPlacementFile File;
    File.FOfRunningImage = true;
    return File;
}

TPlacementFile TPlacementFile::Now() const
{
    return FOfRunningImage ? TPlacementFile(ParamStr(0)) : *this;
}

bool TPlacementFile::ExecutableStands() const
{
    return FileExists(Now().FExecutable);
}

QString TPlacementFile::Path() const
{
    // An executable whose own name ends in ".ini" is its own placement file: it is neither
    // read as one nor ever written.
    const QString Placement = Now().FPath;
    return IsRunningExecutable(Placement) ? QString() : Placement;
}

QSize StoredOuterSize(const TPlacementFile& File)
{
    const TIniFile Ini(File.Path());
    try {
        return {Ini.ReadInteger(Section, QStringLiteral("W"), DefaultWidth), Ini.ReadInteger(Section, QStringLiteral("H"), DefaultHeight)};
    } catch (...) {
        return {DefaultWidth, DefaultHeight};
    }
}

void RestorePlacement(TForm& Form, const TPlacementFile& File)
{
    TIniFile Ini(File.Path());
    try {
        Form.Left = Ini.ReadInteger(Section, QStringLiteral("X"), DefaultLeft);
        Form.Top = Ini.ReadInteger(Section, QStringLiteral("Y"), DefaultTop);
        Form.Width = Ini.ReadInteger(Section, QStringLiteral("W"), DefaultWidth);
        Form.Height = Ini.ReadInteger(Section, QStringLiteral("H"), DefaultHeight);
    } catch (...) {
        // A failure keeps the bounds applied so far; the window shows regardless.
    }
    // Written back as read, a file absent until now included. A failed save leaves the old file
    // whole and, like every failure here, shows nothing: the window opens regardless.
    static_cast<void>(Ini.UpdateFile());
}

void SavePlacement(TForm& Form, const TPlacementFile& File)
{
    // Worked out once, now: the executable may have been renamed since the start.
    const TPlacementFile Now = File.Now();
    if (!Now.ExecutableStands())
        return;
    const QString Path = Now.Path();
    if (Path.isEmpty())
        return;
    TIniFile Ini(Path);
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
