#include "app/CommandLine.h"
#include "app/Unit1.h"

#include "gui/Application.h"

int main(int argc, char* argv[])
{
    // Worked out at each open and save from the image that runs: renamed, or with a newer
    // build put in its place, it still gets the placement saved beside it.
    const TPlacementFile Placement = TPlacementFile::OfRunningExecutable();
    // --help and --version are answered before anything of the desktop starts.
    if (const auto Request = CommandLine::Parse(argc, argv); Request != CommandLine::TRequest::RunClock)
        return CommandLine::Answer(Request, Placement);

    // The application object lives in the entry's scope, so that it and Qt's with it are gone
    // when the entry returns, before the program's exit handlers run.
    TApplication Program;
    // As the desktop entry names the program.
    Application->Identity = {QStringLiteral("tokei-clock"), QStringLiteral(TOKEI_APP_ID), QStringLiteral("Tokei"),
                             {{QStringLiteral("ja"), QStringLiteral("時計")}}, QStringLiteral(":/icons")};
    Application->OpeningSize = StoredOuterSize(Placement);
    Application->Initialize();
    Application->CreateForm(Form1, Placement);
    return Application->Run();
}
