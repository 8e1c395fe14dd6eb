#include "gui/Application.h"

#include <QtGlobal>

#include <benchmark/benchmark.h>

// The Qt application object is made and ended as the program makes and ends it, on the offscreen
// platform, so that fonts, images and the form's window work without a display and no window
// system's latency is measured.
int main(int argc, char** argv)
{
    // A screen large enough for the largest window measured.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" TOKEI_OFFSCREEN_CONFIG);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The application object lives in the entry's scope, as in the program, so that it and
    // Qt's with it are gone before the exit handlers run.
    TApplication Program;
    Program.Initialize();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With no form registered, Run creates and shows nothing and returns at once.
    return Program.Run();
}
