// Starting other programs: the exit program that takes the door's place, and
// the sysop's command interpreter.
#pragma once

#include <string>

namespace varnix {

/// Replaces the running door with the program at linuxPath, started with no
/// arguments. Returns only when it could not be started, with the door error
/// number (53 not found, 70 not runnable: a DOS program, say).
int StartProgramInPlace(const std::string& linuxPath);

/// The door error number that starting linuxPath would meet, checked without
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

/// Ends a command interpreter and every process it started, in whatever
/// process group a shell with job control put them (its jobs, pipelines,
/// what they forked): SIGHUP (and SIGCONT), as a terminal hang-up gives it,
/// up to half a second for them to end, then SIGKILL for what is left. From
/// the first interpreter on the door reaps the orphans of its descendants,
/// so that all of them are found as its descendants in /proc. The
/// terminal's foreground group goes back to the door. Nothing when no
/// interpreter was ever started. Async-signal-safe, for the door's ending
/// signals.
void EndCommandInterpreterFromSignal();

}  // namespace varnix
