#include "platform/process.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos_file.h"

namespace {

std::string LastFailure;

/// The process group of the running command interpreter; 0 when none runs.
volatile sig_atomic_t ShellGroup = 0;

int RunError(int err) {
    LastFailure = ErrnoText(err);
    if (err == EACCES || err == ENOEXEC || err == EPERM || err == EISDIR) return 70;
    return DosErrorFromErrno(err);
}

/// Makes group the foreground process group of the terminal on fd, when
/// the door's own group has it; SIGTTOU held off meanwhile, as a shell does.
bool HandTerminalTo(int fd, pid_t group) {
    if (!isatty(fd) || tcgetpgrp(fd) != getpgrp()) return false;
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
    bool done = tcsetpgrp(fd, group) == 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return done;
}

void TakeTerminalBack(int fd) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
    tcsetpgrp(fd, getpgrp());
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

int CheckProgramRunnable(const std::string& linuxPath) {
    struct stat st {};
    if (stat(linuxPath.c_str(), &st) != 0) return RunError(errno);
    if (!S_ISREG(st.st_mode)) {
        LastFailure = "not a regular file";
        return 70;
    }
    if (access(linuxPath.c_str(), X_OK) != 0) return RunError(errno);
    return 0;
}

std::string LastStartFailure() { return LastFailure; }

int StartProgramInPlace(const std::string& linuxPath) {
    // The program starts with the signal actions a program expects, not the door's.
    const int signals[] = {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP};
    struct sigaction dflt {}, old[5];
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    for (int i = 0; i < 5; ++i) sigaction(signals[i], &dflt, &old[i]);
    char* const argv[] = {const_cast<char*>(linuxPath.c_str()), nullptr};
    execv(linuxPath.c_str(), argv);
    int err = errno;
    // Still the door: its own signal actions again.
    for (int i = 0; i < 5; ++i) sigaction(signals[i], &old[i], nullptr);
    return RunError(err);
}

int RunCommandInterpreter(const std::string& program) {
    // The interpreter runs in a process group of its own: the keys the sysop
    // types in it (Ctrl+C) reach it alone, and the door can end the whole
    // group when the door itself is ended.
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        HandTerminalTo(STDIN_FILENO, getpid());
        struct sigaction dflt {};
        dflt.sa_handler = SIG_DFL;
        sigemptyset(&dflt.sa_mask);
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTTOU, SIGTTIN, SIGTSTP})
            sigaction(sig, &dflt, nullptr);
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execvp(program.c_str(), argv);
        _exit(127);
    }
    int result = -1;
    if (child > 0) {
        setpgid(child, child);  // as the child does, whichever runs first
        ShellGroup = child;
        bool handed = HandTerminalTo(STDIN_FILENO, child);
        int status = 0;
        pid_t got;
        do {
            got = waitpid(child, &status, 0);
        } while (got < 0 && errno == EINTR);
        ShellGroup = 0;
        if (handed) TakeTerminalBack(STDIN_FILENO);
        if (got == child) {
            if (WIFEXITED(status))
                result = WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                result = 128 + WTERMSIG(status);
        }
    }
    return result;
}

void EndCommandInterpreterFromSignal() {
    pid_t group = ShellGroup;
    if (group <= 0) return;
    // The terminal back to the door's group, SIGTTOU held off for good: the
    // door is about to end, and must set the terminal's modes first.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == group) tcsetpgrp(STDIN_FILENO, getpgrp());
    kill(-group, SIGHUP);
    kill(-group, SIGTERM);
    kill(-group, SIGCONT);
}
