#include "placement/Placement.h"

#include "gui/Forms.h"
#include "rtl/IniFile.h"
#include "rtl/Paths.h"

namespace {
const QString Section = QStringLiteral("Form");
}

QString PlacementPath()
{
    const QString Executable = ParamStr(0);
    if (Executable.isEmpty())
        return {};
    return ChangeFileExt(Executable, QStringLiteral(".ini"));
}

void RestorePlacement(TForm& Form)
{
    TIniFile Ini(PlacementPath());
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

void SavePlacement(TForm& Form)
{
    TIniFile Ini(PlacementPath());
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
