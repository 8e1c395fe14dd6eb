#pragma once

class TPlacementFile;

/// The clock's two options, answered as GNU programs answer them, before anything of the
/// desktop starts: no display is opened and the placement file is neither read nor written.
namespace CommandLine {

enum class TRequest { RunClock, ShowHelp, ShowVersion };

/// What the arguments ask for: the first of --help and --version (or an abbreviation of one,
/// "--he", "--v") before a "--" that ends the options. Any other argument runs the clock,
/// which takes no options of its own and ignores them, as it always has.
TRequest Parse(int Argc, const char* const* Argv);

/// Prints the answer to Request on standard output: the usage, with the placement file that
/// File names at this moment, or the name and version. Returns the exit status: 0, or 1 when
/// the answer could not be written.
int Answer(TRequest Request, const TPlacementFile& File);

} // namespace CommandLine
