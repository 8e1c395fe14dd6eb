#include "app/Unit1.h"

#include "gui/Application.h"

int main()
{
    Application.Identity = {QStringLiteral("tokei-clock"), QStringLiteral(TOKEI_APP_ID), QStringLiteral("Tokei")};
    // Worked out now, from the image that runs: a newer build put in its place later still
    // gets the placement saved beside it.
    PlacementFile = TPlacementFile::OfRunningExecutable();
    Application.Initialize();
    Application.CreateForm(Form1);
    return Application.Run();
}
