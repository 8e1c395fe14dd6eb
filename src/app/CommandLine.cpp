#include "app/CommandLine.h"

#include "placement/Placement.h"
#include "rtl/NativeFileName.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace CommandLine {

namespace {

constexpr const char* ProgramName = "tokei-clock";

/// Whether Arg names Option, whole or shortened to a prefix as getopt_long accepts: with two
/// options that begin differently, any prefix after the dashes is unambiguous.
bool Names(std::string_view Arg, std::string_view Option)
{
    return Arg.size() > 2 && Option.starts_with(Arg);
}

std::string Shown(const QByteArray& Path)
{
    return EscapedPath(Path).toStdString();
}

/// Where File is now, as the help shows it: the path, and why it is there or why nothing is
/// kept. Names that are not text show their bytes escaped.
std::string PlacementLines(const TPlacementFile& File)
{
    const TPlacementLocation Where = File.Locate();
    const std::string Path = "  " + Shown(Where.File) + "\n";
    switch (Where.Reason) {
    case TPlacementReason::BesideProgram:
        return Path + "  (beside the program)\n";
    case TPlacementReason::SystemFolder:
        return Path + "  (this user's own: the program is under /usr, where nothing is written)\n";
    case TPlacementReason::FolderNotWritable:
        return Path + "  (this user's own: this user cannot write to " + Shown(Where.Blocked) + ")\n";
    case TPlacementReason::ProgramGone:
        return "  (none: the program's own file is gone, so nothing is kept)\n";
    case TPlacementReason::OwnFile:
        return "  (none: the placement file would be the program itself, so nothing is kept)\n";
    case TPlacementReason::NoUsableFolder:
        if (Where.Blocked.isEmpty())
            return "  (none: no file beside the program can be written, and HOME is not set)\n";
        return "  (none: this user cannot write to " + Shown(Where.Blocked) + ", so nothing is kept)\n";
    }
    return {};
}

std::string HelpText(const TPlacementFile& File)
{
    return std::string("Usage: ") + ProgramName + " [--help | --version]\n"
        "An analog clock for the desktop: one window, captioned \"時計\", with a round\n"
        "dial, the numerals 1 to 12 and three hands that follow the local time.\n"
        "\n"
        "  --help       show this help and exit\n"
        "  --version    show the name and version and exit\n"
        "The clock takes no other options; other arguments are ignored.\n"
        "\n"
        "The window's position and outer size are kept in an INI file, read at start-up\n"
        "and saved when the window is closed; for this program and user:\n"
        + PlacementLines(File) +
        "\n"
        "Environment:\n"
        "  QT_QPA_PLATFORM  xcb or wayland; when unset, X11 wherever DISPLAY answers\n"
        "  QT_SCALE_FACTOR  the window's and the face's scale, such as 1.5\n"
        "  DISPLAY, WAYLAND_DISPLAY  the display to open\n"
        "  TZ               the time zone shown; when unset, the system's\n"
        "\n"
        "Signals: SIGTERM, SIGINT and SIGHUP end the clock with status 0, saving nothing\n"
        "(a close saves); a second one, or one before the window is up, ends it at once.\n"
        "Exit status: 0 once the window is closed or a signal ends the clock; 1 when no\n"
        "display could be opened or the display was lost.\n"
        "The manual page tokei-clock(1) describes the placement file's format.\n";
}

std::string VersionText()
{
    return std::string(ProgramName) + " (Tokei) " TOKEI_VERSION "\n"
        "License: MIT. There is no warranty.\n";
}

} // namespace

TRequest Parse(int Argc, const char* const* Argv)
{
    for (int Index = 1; Index < Argc; ++Index) {
        const std::string_view Arg = Argv[Index];
        if (Arg == "--")
            break;
        if (Names(Arg, "--help"))
            return TRequest::ShowHelp;
        if (Names(Arg, "--version"))
            return TRequest::ShowVersion;
    }
    return TRequest::RunClock;
}

int Answer(TRequest Request, const TPlacementFile& File)
{
    const std::string Text = Request == TRequest::ShowHelp ? HelpText(File) : VersionText();
    // As GNU programs do, an answer that did not reach its reader (a full disk, a closed
    // descriptor) ends with a message and a failing status rather than silently.
    const bool Written = std::fwrite(Text.data(), 1, Text.size(), stdout) == Text.size();
    if (std::fflush(stdout) != 0 || !Written) {
        std::fprintf(stderr, "%s: cannot write the answer: %s\n", ProgramName, std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace CommandLine
