// `varnix --check CONFIG-FILE [/DROP-FILE]`: a door set-up tested without a
// call. It reads what a call would read, as the user who runs it (the
// sysop runs it as the BBS's user): the command line's split, the
// configuration, the list and its notes, the rights that the list's lock
// and the moderator's changes need in the list's directory, the exit
// program and whether this user may run it, the monitor directory, the drop
// file and the caller's line that it and the settings give, and the logs in
// the door's directory. It opens no line, makes no socket and writes no
// file.
//
// One line per finding on standard output, each naming the file it
// concerns and, for a fault, what to do:
//
//   error: VARNIX1.CFG: line 4 (the list mode) is "deny": write 1 for a deny list or 2 for an allow list
//
// "error" is what would stop a call (or the moderator's change of the
// list), "warning" what a call goes on without (a monitor, a log line),
// "ok" and "note" what was found in order. The last line says whether a
// call would work.
#pragma once

#include <string>

namespace varnix {

/// Runs the check for argv[1..argc-1], the door's own command line (argv[0]
/// is the option): one argument alone is the configuration's path, several
/// are joined as a BBS's command line is. Gives the exit status: 0 when a
/// call would work, 2 when not.
int CheckSetUp(int argc, char** argv);

/// For a drop file that was not found: the line that says the typed path
/// (what followed the separating "/") was read from the door's directory
/// and that an absolute path takes "//", when the path looks like an
/// absolute one (a file of that name exists at "/" + the path, or its first
/// part is a directory at the root); "" when it does not, or already starts
/// with a separator or a drive letter.
std::string AbsolutePathHint(const std::string& typedDropFilePath);

}  // namespace varnix
