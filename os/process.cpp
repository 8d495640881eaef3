#include "os/process.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "os/dos_file.h"

namespace {

std::string LastFailure;

/// The process group of the running command interpreter; 0 when none runs.
volatile sig_atomic_t ShellGroup = 0;

int RunError(int err) {
    LastFailure = ErrnoText(err);
    if (err == EACCES || err == ENOEXEC || err == EPERM || err == EISDIR) return 70;
    return DosErrorFromErrno(err);
}

/// Whether the door's process group is the foreground group of the
/// terminal on fd (its controlling terminal), so that it may hand it on.
bool HoldsTerminal(int fd) { return isatty(fd) && tcgetpgrp(fd) == getpgrp(); }

/// Makes group the foreground process group of the terminal on fd, SIGTTOU
/// held off meanwhile, as a shell does for a job.
void GiveTerminalTo(int fd, pid_t group) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
    tcsetpgrp(fd, group);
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
    const int signals[] = {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ};
    constexpr int count = int(sizeof signals / sizeof signals[0]);
    struct sigaction dflt {}, old[count];
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    for (int i = 0; i < count; ++i) sigaction(signals[i], &dflt, &old[i]);
    char* const argv[] = {const_cast<char*>(linuxPath.c_str()), nullptr};
    execv(linuxPath.c_str(), argv);
    int err = errno;
    // Still the door: its own signal actions again.
    for (int i = 0; i < count; ++i) sigaction(signals[i], &old[i], nullptr);
    return RunError(err);
}

int RunCommandInterpreter(const std::string& program) {
    // The interpreter runs in a process group of its own: the keys the sysop
    // types in it (Ctrl+C) reach it alone, and the door can end the whole
    // group when the door itself is ended.
    bool foreground = HoldsTerminal(STDIN_FILENO);
    pid_t child = fork();
    if (child == 0) {
        // Both sides set the group and the terminal, whichever runs first: an
        // interactive shell that starts outside the foreground stops itself.
        setpgid(0, 0);
        if (foreground) GiveTerminalTo(STDIN_FILENO, getpid());
        struct sigaction dflt {};
        dflt.sa_handler = SIG_DFL;
        sigemptyset(&dflt.sa_mask);
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGTTOU, SIGTTIN, SIGTSTP})
            sigaction(sig, &dflt, nullptr);
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execvp(program.c_str(), argv);
        _exit(127);
    }
    int result = -1;
    if (child > 0) {
        setpgid(child, child);
        ShellGroup = child;
        if (foreground) GiveTerminalTo(STDIN_FILENO, child);
        int status = 0;
        pid_t got;
        do {
            got = waitpid(child, &status, 0);
        } while (got < 0 && errno == EINTR);
        ShellGroup = 0;
        if (foreground) GiveTerminalTo(STDIN_FILENO, getpgrp());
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
    // A hang-up, as a terminal gives it: an interactive shell puts its
    // terminal right and ends, while it still has the terminal. What is left
    // of the group after a moment is killed.
    kill(-group, SIGHUP);
    kill(-group, SIGCONT);
    for (int i = 0; i < 50 && waitpid(group, nullptr, WNOHANG) == 0; ++i) {
        timespec tenth{0, 10 * 1000 * 1000};
        nanosleep(&tenth, nullptr);
    }
    kill(-group, SIGKILL);
    // The terminal back to the door's group, SIGTTOU held off for good: the
    // door is about to end, and sets the terminal's modes first.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    if (isatty(STDIN_FILENO)) tcsetpgrp(STDIN_FILENO, getpgrp());
}
