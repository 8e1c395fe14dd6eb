#include "gui/Application.h"

#include <QtGlobal>

#include <benchmark/benchmark.h>

// The Qt application object is made and ended as the program makes and ends it, on the offscreen
// platform, so that fonts, images and the form's window work without a display and no window
// system's latency is measured.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Application.Initialize();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With no form registered, Run only frees the application object, before the statics it
    // needs are gone.
    return Application.Run();
}
