#include "os/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "os/door_error.h"
#include "os/dos_file.h"
#include "os/ending_signal.h"

namespace varnix {

namespace {

std::string LastFailure;

/// The process group of the running command interpreter; 0 when none runs.
volatile sig_atomic_t ShellGroup = 0;
/// Set once a command interpreter has been started: from then on the door
/// is the reaper of every process it left behind (PR_SET_CHILD_SUBREAPER),
/// so that all of them stay the door's descendants, whatever groups a shell
/// with job control put them in and however often they forked.
volatile sig_atomic_t ShellStarted = 0;

// ---- The door's descendants, found in /proc (async-signal-safe) ----

/// Processes looked at in one scan of /proc; more than a door's machine runs.
constexpr int ScanLimit = 32768;

struct ProcessEntry {
    pid_t Pid;
    pid_t Parent;
    pid_t Group;
    bool Zombie;
    bool Descendant;
};

ProcessEntry Scanned[ScanLimit];
int ScannedCount = 0;
pid_t DescendantPids[ScanLimit];
int DescendantCount = 0;

/// The number at text, advancing it past the digits; -1 without any.
long NumberAt(const char*& text, const char* end) {
    long value = -1;
    while (text < end && *text >= '0' && *text <= '9') value = (value < 0 ? 0 : value * 10) + (*text++ - '0');
    return value;
}

/// Reads /proc/<pid>/stat into entry: "pid (name) state parent group ...",
/// the name possibly holding blanks and ")".
bool ReadProcessStat(const char* pidText, ProcessEntry& entry) {
    char path[64] = "/proc/";
    size_t length = 6;
    for (const char* c = pidText; *c != '\0' && length < sizeof path - 6; ++c) path[length++] = *c;
    const char tail[] = "/stat";
    for (size_t i = 0; i < sizeof tail; ++i) path[length++] = tail[i];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[512];
    ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    if (got <= 0) return false;
    const char* end = buffer + got;
    const char* nameEnd = nullptr;
    for (const char* c = buffer; c < end; ++c)
        if (*c == ')') nameEnd = c;
    if (nameEnd == nullptr || end - nameEnd < 4) return false;
    const char* at = nameEnd + 2;  // the state
    entry.Zombie = *at == 'Z' || *at == 'X';
    at += 2;
    long parent = NumberAt(at, end);
    if (at < end) ++at;
    long group = NumberAt(at, end);
    if (parent < 0 || group < 0) return false;
    const char* digits = pidText;
    entry.Pid = pid_t(NumberAt(digits, digits + 16));
    entry.Parent = pid_t(parent);
    entry.Group = pid_t(group);
    entry.Descendant = false;
    return true;
}

/// Fills Scanned with every process, the door's descendants marked.
void ScanDescendants() {
    ScannedCount = 0;
    int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char buffer[8192];
    for (;;) {
        long got = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            unsigned short recordLength = (unsigned short)(uint8_t(buffer[at + 16]) | (uint8_t(buffer[at + 17]) << 8));
            const char* name = buffer + at + 19;
            at += recordLength;
            if (recordLength == 0) break;
            if (*name < '1' || *name > '9' || ScannedCount >= ScanLimit) continue;
            if (ReadProcessStat(name, Scanned[ScannedCount])) ++ScannedCount;
        }
    }
    close(dir);
    // Marked generation by generation: a child of the door or of a
    // descendant is one. The door's descendants are few; the list of them is
    // what each process's parent is looked up in.
    pid_t door = getpid();
    DescendantCount = 0;
    for (bool more = true; more;) {
        more = false;
        for (int i = 0; i < ScannedCount; ++i) {
            ProcessEntry& entry = Scanned[i];
            if (entry.Descendant || entry.Pid == door) continue;
            bool descendant = entry.Parent == door;
            for (int j = 0; j < DescendantCount && !descendant; ++j) descendant = DescendantPids[j] == entry.Parent;
            if (!descendant) continue;
            entry.Descendant = more = true;
            DescendantPids[DescendantCount++] = entry.Pid;
        }
    }
}

/// Sends signalNumber to every live descendant of the door and to each
/// process group one of them leads (the shell's and its jobs'); gives how
/// many live descendants there were.
int SignalDescendants(int signalNumber) {
    ScanDescendants();
    int live = 0;
    pid_t doorGroup = getpgrp();
    for (int i = 0; i < ScannedCount; ++i) {
        const ProcessEntry& entry = Scanned[i];
        if (!entry.Descendant) continue;
        if (entry.Group == entry.Pid && entry.Group != doorGroup) kill(-entry.Group, signalNumber);
        if (entry.Zombie) continue;
        ++live;
        kill(entry.Pid, signalNumber);
    }
    return live;
}

/// Reaps the door's children that have ended, without waiting.
void ReapEnded() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

void PauseTenMilliseconds() {
    timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

int RunError(int err) {
    LastFailure = ErrnoText(err);
    return DoorErrorFromErrno(err, ErrnoContext::Program);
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

/// Waits for child to end and gives what waitpid gave. An ending signal
/// meanwhile ends the door there, the shell and its jobs with it: the wait
/// polls the child's process descriptor beside the ending signals' pipe (a
/// kernel without process descriptors has the child looked at ten times a
/// second instead).
pid_t WaitForChild(pid_t child, int& status) {
    int childFd = int(syscall(SYS_pidfd_open, child, 0));
    for (;;) {
        EndIfSignalled();
        int flags = childFd >= 0 || EndingSignalFd() >= 0 ? WNOHANG : 0;
        pid_t got = waitpid(child, &status, flags);
        if (got != 0 && !(got < 0 && errno == EINTR)) {
            if (childFd >= 0) close(childFd);
            return got;
        }
        if (got != 0) continue;
        pollfd fds[2] = {{childFd, POLLIN, 0}, {EndingSignalFd(), POLLIN, 0}};
        poll(fds, 2, childFd >= 0 ? -1 : 100);
    }
}

}  // namespace

int CheckProgramRunnable(const std::string& linuxPath) {
    struct stat st {};
    if (stat(linuxPath.c_str(), &st) != 0) return RunError(errno);
    if (!S_ISREG(st.st_mode)) {
        LastFailure = "not a regular file";
        return DoorErrorNumber::PermissionDenied;
    }
    if (access(linuxPath.c_str(), X_OK) != 0) return RunError(errno);
    return 0;
}

std::string LastStartFailure() { return LastFailure; }

int StartProgramInPlace(const std::string& linuxPath) {
    EndIfSignalled();  // a door that is being ended starts nothing in its place
    // The program starts with the signal actions a program expects, not the door's.
    const int signals[] = {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ};
    constexpr int count = int(sizeof signals / sizeof signals[0]);
    struct sigaction dflt {}, old[count];
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    for (int i = 0; i < count; ++i) sigaction(signals[i], &dflt, &old[i]);
    char* const argv[] = {const_cast<char*>(linuxPath.c_str()), nullptr};
    // The program is no reaper of what a shell of the door's left behind.
    if (ShellStarted) prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
    execv(linuxPath.c_str(), argv);
    int err = errno;
    if (ShellStarted) prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    // Still the door: its own signal actions again.
    for (int i = 0; i < count; ++i) sigaction(signals[i], &old[i], nullptr);
    return RunError(err);
}

int RunCommandInterpreter(const std::string& program) {
    // The interpreter runs in a process group of its own: the keys the sysop
    // types in it (Ctrl+C) reach it alone, and the door can end the whole
    // group when the door itself is ended.
    bool foreground = HoldsTerminal(STDIN_FILENO);
    if (!ShellStarted) {
        prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        ShellStarted = 1;
    }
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
        pid_t got = WaitForChild(child, status);
        ShellGroup = 0;
        ReapEnded();  // jobs of the shell's that ended after it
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
    if (!ShellStarted) return;
    // A hang-up, as a terminal gives it, to the shell and everything it
    // started, in whatever process group: an interactive shell puts its
    // terminal right and ends, while it still has the terminal. What is left
    // after a moment is killed, round after round, until nothing is.
    if (SignalDescendants(SIGHUP) > 0) {
        SignalDescendants(SIGCONT);
        for (int i = 0; i < 50; ++i) {
            ReapEnded();
            ScanDescendants();
            bool live = false;
            for (int j = 0; j < ScannedCount && !live; ++j) live = Scanned[j].Descendant && !Scanned[j].Zombie;
            if (!live) break;
            PauseTenMilliseconds();
        }
        for (int round = 0; round < 100 && SignalDescendants(SIGKILL) > 0; ++round) {
            PauseTenMilliseconds();
            ReapEnded();
        }
    }
    // The terminal back to the door's group, SIGTTOU held off for good: the
    // door is about to end, and sets the terminal's modes first.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) != getpgrp() && ShellGroup != 0)
        tcsetpgrp(STDIN_FILENO, getpgrp());
}

}  // namespace varnix
