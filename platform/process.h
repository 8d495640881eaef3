// Starting other programs: the exit program that takes the door's place, and
// the sysop's command interpreter.
#pragma once

#include <string>

/// Replaces the running door with the program at linuxPath, started with no
/// arguments. Returns only when it could not be started, with the DOS error
/// number (53 not found, 70 not runnable).
int StartProgramInPlace(const std::string& linuxPath);

/// The DOS error number that starting linuxPath would meet, checked without
/// starting it: 0 when it is a regular file this process may execute.
int CheckProgramRunnable(const std::string& linuxPath);

/// Runs program (a path, or a name looked up on PATH) with no arguments on
/// the door's own terminal and waits for it to end. Gives its exit status,
/// 128 + the signal when it was killed, or -1 when it could not be started.
int RunCommandInterpreter(const std::string& program);
