// What the program says about itself when it is asked rather than started by
// a BBS: `varnix --help` and `varnix --version`, the GNU way (the text on
// standard output, exit status 0, nothing opened). Only the argument alone
// counts; every other command line is a door run as the BBS gives it.
#pragma once

#include <string>

namespace varnix {

/// The text for a command line that is exactly "--help" or "--version"
/// (argv[1], nothing after it); false for every other command line.
bool ProgramInfoText(int argc, char** argv, std::string& text);

/// "varnix 1.0.0": the program's name and its version.
std::string VersionLine();

}  // namespace varnix
