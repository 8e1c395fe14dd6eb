#include <QFile>
#include <QGuiApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <system_error>

// Every layer's tests share this entry: one Qt application object on the offscreen platform,
// so fonts, images and widgets work without a display.
//
// Besides Google Test's own options it takes --device-pixel-ratio=R: the screen's ratio, as
// QT_SCALE_FACTOR sets it (CTest gives each test run its arguments reliably, where a list of
// variables in a discovered test's environment is cut to its first).
int main(int argc, char** argv)
{
    // One screen of 3200 device pixels square, so that a window of 1600 logical pixels fits
    // at ratio 2 (the platform's own screen is 800 square).
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" TOKEI_OFFSCREEN_CONFIG);
    // Where no runtime folder is set Qt makes one in /tmp and leaves it there: the tests have
    // theirs beside the test program, in the build tree.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        std::error_code Error;
        const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Error);
        if (!Error)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(QString::fromStdString((Exe.parent_path() / "runtime").string())));
    }
    ::testing::InitGoogleTest(&argc, argv);
    constexpr const char RatioOption[] = "--device-pixel-ratio=";
    for (int I = 1; I < argc; ++I) {
        if (std::strncmp(argv[I], RatioOption, sizeof RatioOption - 1) == 0)
            qputenv("QT_SCALE_FACTOR", argv[I] + sizeof RatioOption - 1);
    }
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
