// How a call ends in the exit program, which takes the door's place on the
// caller's line: after a refusal, and after a run-time error once the caller
// is known not to be the moderator (a failure never lets through a caller who
// would have been checked).
#pragma once

#include <string>

namespace varnix {

/// The name of the exit program that takes the door's place after a refusal.
inline constexpr const char* ExitProgramName = "ZEDODEZO.EXE";

/// "VARNIX_EXIT_PROGRAM": the setting in the door's environment (the sysop's,
/// never the caller's) that names another exit program, a DOS path resolved
/// as ZEDODEZO.EXE is, from the door's directory.
extern const char* const ExitProgramSetting;

/// The exit program's DOS path: the setting when it is set and not empty,
/// otherwise ExitProgramName.
std::string ExitProgramDosPath();

/// After the error report for a caller who is not the moderator: the exit
/// program takes the door's place as after a refusal when it is there and
/// may run; returns when it is not.
void StartExitProgramAfterError();

/// After a refusal: the exit program in the door's place; a program that
/// is missing or cannot run is a run-time error. Never returns.
[[noreturn]] void StartExitProgram();

}  // namespace varnix
