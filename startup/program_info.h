// What the program says about itself when it is asked rather than started by
// a BBS: `varnix --help` and `varnix --version`, the GNU way (the text on
// standard output, exit status 0, nothing opened). Only the argument alone
// counts. A first argument that starts with "-" is always an option: a
// configuration file is never named so, and a mistyped option must not be
// read as one (nor leave a log behind). Every other command line is a door
// run as the BBS gives it.
#pragma once

#include <string>

namespace varnix {

/// The text for a command line that is exactly "--help", "-h" or "--version"
/// (argv[1], nothing after it); false for every other command line.
bool ProgramInfoText(int argc, char** argv, std::string& text);

/// "varnix 1.0.0": the program's name and its version.
std::string VersionLine();

/// "--check": the set-up test, followed by the door's own command line.
extern const char* const CheckOption;

/// Whether the command line is "--check" and at least one argument after it.
bool IsCheckRun(int argc, char** argv);

/// The one line to say on standard error (exit status 2, nothing opened)
/// for a command line whose first argument starts with "-" and that is no
/// --help, -h, --version and no --check with its arguments: an unknown
/// option, an option with arguments it does not take. Empty for every other
/// one (no arguments at all is the door's usage text).
std::string CommandLineProblem(int argc, char** argv);

}  // namespace varnix
