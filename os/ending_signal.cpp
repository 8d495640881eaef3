// The ending signal's note and self-pipe: see ending_signal.h.
#include "os/ending_signal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace varnix {

namespace {

/// The signal noted, 0 while none is.
volatile sig_atomic_t Noted = 0;
/// The pipe: [0] polled, [1] written by the handler; -1 while there is none.
int Pipe[2] = {-1, -1};
volatile sig_atomic_t WriteEnd = -1;
void (*EndingWork)(int) = nullptr;
bool Ending = false;

}  // namespace

bool OpenEndingSignalPipe() {
    if (Pipe[0] >= 0) return true;
    if (pipe2(Pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        Pipe[0] = Pipe[1] = -1;
        return false;
    }
    WriteEnd = Pipe[1];
    return true;
}

void NoteEndingSignal(int signalNumber) {
    int savedErrno = errno;
    if (Noted == 0) Noted = signalNumber;
    int fd = WriteEnd;
    if (fd >= 0) {
        // A full pipe already holds a wake-up: the byte is not needed.
        const char byte = 0;
        ssize_t ignored = write(fd, &byte, 1);
        (void)ignored;
    }
    errno = savedErrno;
}

int EndingSignalFd() { return Pipe[0]; }

bool EndingSignalPending() { return Noted != 0; }

void SetEndingWork(void (*work)(int)) { EndingWork = work; }

void EndIfSignalled() {
    if (Noted == 0 || EndingWork == nullptr || Ending) return;
    Ending = true;
    EndingWork(Noted);
}

}  // namespace varnix
