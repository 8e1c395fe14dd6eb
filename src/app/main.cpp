#include "app/Unit1.h"

#include "gui/Application.h"

int main()
{
    // The application object lives in the entry's scope, so that it and Qt's with it are gone
    // when the entry returns, before the program's exit handlers run.
    TApplication Program;
    // As the desktop entry names the program.
    Application->Identity = {QStringLiteral("tokei-clock"), QStringLiteral(TOKEI_APP_ID), QStringLiteral("Tokei"),
                             {{QStringLiteral("ja"), QStringLiteral("時計")}}};
    // Worked out at each open and save from the image that runs: renamed, or with a newer
    // build put in its place, it still gets the placement saved beside it.
    PlacementFile = TPlacementFile::OfRunningExecutable();
    Application->OpeningSize = StoredOuterSize(PlacementFile);
    Application->Initialize();
    Application->CreateForm(Form1);
    return Application->Run();
}
