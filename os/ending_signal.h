// How an ending signal (SIGTERM, SIGINT, SIGQUIT, a SIGHUP that is no
// hang-up of the line) becomes the end of the door. Its handler does no work:
// it notes the signal and writes one byte to a pipe of the door's own (the
// self-pipe). Every place where the door sleeps or may run long looks at
// that note: the one wait loop and the line's wait for room poll the pipe
// beside what they wait on, and a long loop (a removal's copy of a big
// list, the wait for the sysop's shell) asks at short intervals. Where it
// finds one, it calls EndIfSignalled, which runs the ending there, in the
// door's ordinary flow: the shell and its jobs ended, both terminals and the
// caller's line given back, then the exit status set for it or the signal's
// own default action.
#pragma once

namespace varnix {

/// Makes the pipe (non-blocking, closed on exec); false when none could be
/// made (the note is then seen only where the door asks for it).
bool OpenEndingSignalPipe();

/// Async-signal-safe, for the handler: notes signalNumber (the first one
/// noted stays) and wakes whoever polls the pipe.
void NoteEndingSignal(int signalNumber);

/// The pipe's end to poll for POLLIN; -1 when there is none.
int EndingSignalFd();

/// Whether an ending signal waits to be acted on.
bool EndingSignalPending();

/// The ending itself, given the signal noted; it does not return.
void SetEndingWork(void (*work)(int signalNumber));

/// Runs the ending when a signal is noted and an ending is set; returns when
/// none is noted (or while the ending itself is running).
void EndIfSignalled();

}  // namespace varnix
