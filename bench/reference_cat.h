// The reference the benchmarks set the door beside: cat reading a
// pseudo-terminal in raw mode (as the door's line is) and writing what comes
// to /dev/null, started on a pseudo-terminal of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/pty_pair.h"

namespace varnix {

struct ReferenceCat {
    PtyPair Line;
    pid_t Pid = -1;
};

/// Starts cat on a new pseudo-terminal; false when it cannot.
inline bool StartReferenceCat(ReferenceCat& cat) {
    if (!OpenPtyPair(cat.Line)) return false;
    cat.Pid = fork();
    if (cat.Pid == 0) {
        setsid();
        int in = open(cat.Line.SlavePath.c_str(), O_RDWR);
        int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0) _exit(126);
        termios raw{};
        tcgetattr(in, &raw);
        cfmakeraw(&raw);
        tcsetattr(in, TCSANOW, &raw);
        dup2(in, 0);
        dup2(out, 1);
        execlp("cat", "cat", static_cast<char*>(nullptr));
        _exit(127);
    }
    return cat.Pid > 0;
}

/// Ends cat (it has had its figure taken).
inline void StopReferenceCat(ReferenceCat& cat) {
    if (cat.Pid <= 0) return;
    kill(cat.Pid, SIGKILL);
    waitpid(cat.Pid, nullptr, 0);
    cat.Pid = -1;
}

}  // namespace varnix
