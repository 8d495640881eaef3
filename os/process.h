// Starting other programs: the exit program that takes the door's place, and
// the sysop's command interpreter.
#pragma once

#include <string>

/// Replaces the running door with the program at linuxPath, started with no
/// arguments. Returns only when it could not be started, with the DOS error
/// number (53 not found, 70 not runnable: a DOS program, say).
int StartProgramInPlace(const std::string& linuxPath);

/// The DOS error number that starting linuxPath would meet, checked without
/// starting it or opening it: 0 when it is a regular file this process may
/// execute; 70 for a directory, FIFO, socket or device, or no execute right.
int CheckProgramRunnable(const std::string& linuxPath);

/// Why the last check or start failed, in words ("not a regular file",
/// "exec format error").
std::string LastStartFailure();

/// Runs program (a path, or a name looked up on PATH) with no arguments on
/// the door's own terminal, in a process group of its own (the terminal's
/// foreground group while it runs, where the door has the terminal as its
/// controlling terminal), and waits for it to end. Gives its exit status,
/// 128 + the signal when it was killed, or -1 when it could not be started.
int RunCommandInterpreter(const std::string& program);

/// Ends the process group of a running command interpreter: SIGHUP (and
/// SIGCONT), as a terminal hang-up gives it, up to half a second for the
/// interpreter to end, then SIGKILL for what is left; the terminal's
/// foreground group goes back to the door. Nothing when none runs.
/// Async-signal-safe, for the door's ending signals.
void EndCommandInterpreterFromSignal();
