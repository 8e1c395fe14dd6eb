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
    return TPlacementFile(ParamStr(0));
}

bool TPlacementFile::ExecutableStands() const
{
    return FileExists(FExecutable);
}

void RestorePlacement(TForm& Form, const TPlacementFile& File)
{
    TIniFile Ini(File.Path());
    try {
        Form.Left = Ini.ReadInteger(Section, QStringLiteral("X"), 0);
        Form.Top = Ini.ReadInteger(Section, QStringLiteral("Y"), 0);
        Form.Width = Ini.ReadInteger(Section, QStringLiteral("W"), 200);
        Form.Height = Ini.ReadInteger(Section, QStringLiteral("H"), 160);
    } catch (...) {
        // A failure keeps the bounds applied so far; the window shows regardless.
    }
    Ini.UpdateFile();
}

void SavePlacement(TForm& Form, const TPlacementFile& File)
{
    if (!File.ExecutableStands())
        return;
    TIniFile Ini(File.Path());
    try {
        Ini.WriteInteger(Section, QStringLiteral("X"), Form.Left);
        Ini.WriteInteger(Section, QStringLiteral("Y"), Form.Top);
        Ini.WriteInteger(Section, QStringLiteral("W"), Form.Width);
        Ini.WriteInteger(Section, QStringLiteral("H"), Form.Height);
    } catch (...) {
        // Whatever was written before the failure is still saved below.
    }
    Ini.UpdateFile();
}
