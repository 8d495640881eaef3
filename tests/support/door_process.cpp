/*
 * Starts the door as a child process on pseudo-terminals, a socket or plain descriptors, and lets
 * a test watch and drive it from outside. StartDoor prepares the descriptors and environment,
 * forks, and then gives each terminal a reader thread that gathers output into a PtyCapture. The
 * wait and output functions work on locked copies of that text, while the send functions write
 * straight to the master. Standard error, and standard output on request, go to unlinked files
 * instead. WaitDoorExit reaps the child and has to be called for the exit status to be known.
 */
#include "tests/support/door_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

namespace varnix {

// One watched terminal or socket. The reader thread appends to Received under Lock, and Stop asks
// it to end; Master stays -1 when nothing is open.
struct PtyCapture {
    int Master = -1;
    std::string SlavePath;
    std::mutex Lock;
    std::string Received;
    std::atomic<bool> Stop{false};
    std::thread Reader;

    // The reader is joined before the close, otherwise it could poll a descriptor number that has
    // since been given to another file.
    ~PtyCapture() {
        Stop = true;
        if (Reader.joinable()) Reader.join();
        if (Master >= 0) close(Master);
    }
};

// The file is unlinked as soon as it is made: the descriptor alone keeps it,
// so nothing is left in /tmp however the test ends.
struct OutputFile {
    int Descriptor = -1;

    OutputFile() {
        char name[] = "/tmp/varnix-output.XXXXXX";
        Descriptor = mkostemp(name, O_CLOEXEC);
        if (Descriptor >= 0) unlink(name);
    }
    ~OutputFile() {
        if (Descriptor >= 0) close(Descriptor);
    }
    // A copy would close the same descriptor a second time.
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
};

namespace {

std::string ReadOutputFile(const std::shared_ptr<OutputFile>& file) {
    std::string bytes;
    if (!file || file->Descriptor < 0) return bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
        // The door's descriptor shares its file offset with this one, so a plain read would move
        // the place where the door writes next. pread keeps its own position and leaves that
        // offset alone.
        ssize_t n = pread(file->Descriptor, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return bytes;
        bytes.append(buffer, size_t(n));
        at += n;
    }
}

// On failure the test is marked as failed and the capture still returned, so callers get a
// non-null pointer whose SlavePath is empty.
std::shared_ptr<PtyCapture> OpenCapture(bool sizeForScreen) {
    auto pty = std::make_shared<PtyCapture>();
    pty->Master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty->Master < 0 || grantpt(pty->Master) != 0 || unlockpt(pty->Master) != 0) {
        ADD_FAILURE() << "cannot open a pseudo-terminal";
        return pty;
    }
    // The door must not inherit the test's side: the line hangs up only when
    // every copy of the master is closed.
    fcntl(pty->Master, F_SETFD, FD_CLOEXEC);
    pty->SlavePath = ptsname(pty->Master);
    if (sizeForScreen) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ioctl(pty->Master, TIOCSWINSZ, &size);
    }
    return pty;
}

void StartReader(const std::shared_ptr<PtyCapture>& pty) {
    // The thread gets a plain pointer on purpose: a shared one would keep the capture alive, and
    // the destructor that sets Stop would not run while the thread lasts.
    PtyCapture* p = pty.get();
    p->Reader = std::thread([p] {
        char buffer[4096];
        while (!p->Stop) {
            pollfd fd{p->Master, POLLIN, 0};
            // The 20 ms limit lets the loop notice Stop even when the door writes nothing.
            int ready = poll(&fd, 1, 20);
            if (ready <= 0) continue;
            if (fd.revents & POLLIN) {
                ssize_t n = read(p->Master, buffer, sizeof buffer);
                if (n > 0) {
                    std::lock_guard<std::mutex> guard(p->Lock);
                    p->Received.append(buffer, size_t(n));
                    continue;
                }
            }
            // The far side has closed (EIO) for now; it may open again.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

std::string Snapshot(const std::shared_ptr<PtyCapture>& pty) {
    if (!pty) return std::string();
    std::lock_guard<std::mutex> guard(pty->Lock);
    return pty->Received;
}

// Searches the whole text from `from` on at every turn, so a match split over two reads is still
// found. The text is checked before the clock, which gives at least one look even with a timeout
// of 0.
bool WaitFor(const std::shared_ptr<PtyCapture>& pty, const std::string& text, int timeoutMs,
             size_t from) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::string now = Snapshot(pty);
        if (now.size() >= from && now.find(text, from) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes; the rest is sent on the next turn.
        // Interruptions and a full buffer are retried, other errors end the sending silently.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;
    }
}

}  // namespace

// Returns the path of the copy, or an empty string with the reason in why. The directory and the
// copy both get mode 0755 so that another user can reach and execute them.
std::string CopyRunnableBy(int uid, const std::string& program, const std::string& directory,
                           std::string& why) {
    std::error_code error;
    std::string copy = directory + "/" + std::filesystem::path(program).filename().string();
    if (chmod(directory.c_str(), 0755) != 0 ||
        !std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, error) ||
        chmod(copy.c_str(), 0755) != 0) {
        why = "cannot copy " + program + " to " + directory + (error ? ": " + error.message() : "");
        return std::string();
    }
    // Asked as that user: the copy's directories may still be out of reach
    // (a scratch directory below a home of mode 0700).
    pid_t child = fork();
    if (child == 0) {
        // Groups go first and the user last, because after setuid the process would no longer have
        // the right to change its groups.
        if (setgroups(0, nullptr) != 0 || setgid(gid_t(uid)) != 0 || setuid(uid_t(uid)) != 0) _exit(255);
        // The exit code carries the answer to the parent: 0 for runnable, otherwise the errno. A
        // denied access, EACCES, arrives as 13 and is turned into words by strerror below; 255 is
        // kept for a failed change of user.
        _exit(access(copy.c_str(), X_OK) == 0 ? 0 : errno & 0x7F);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        why = "cannot start a process as user " + std::to_string(uid);
        return std::string();
    }
    int code = WEXITSTATUS(status);
    if (code == 0) return copy;
    why = code == 255 ? "cannot become user " + std::to_string(uid)
                      : "user " + std::to_string(uid) + " cannot run " + copy + ": " + std::strerror(code);
    return std::string();
}

// Gives the first readable path of the list, or an empty string when libfaketime is in none of
// these places.
std::string FakeTimeLibrary() {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/faketime/libfaketime.so.1"})
        if (access(path, R_OK) == 0) return path;
    return std::string();
}

// Removes the shared memory and semaphore that libfaketime names after the process id; a door that
// was killed cannot clean them up itself. Missing files do no harm, as the results are ignored.
void RemoveFakeTimeState(pid_t pid) {
    std::string id = std::to_string(long(pid));
    unlink(("/dev/shm/faketime_shm_" + id).c_str());
    unlink(("/dev/shm/sem.faketime_sem_" + id).c_str());
}

DoorProcess StartDoor(const DoorRunOptions& options) {
    DoorProcess door;
    int socketEnd = -1;  // the door's end of a socket line
    if (options.CallerLine && options.LineOnSocket) {
        int ends[2];
        // Both ends close on exec, so the child has to re-open its own end explicitly as
        // descriptor 5.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) ADD_FAILURE() << "no socketpair";
        door.Line = std::make_shared<PtyCapture>();
        door.Line->Master = ends[0];
        socketEnd = ends[1];
    } else if (options.CallerLine) {
        door.Line = OpenCapture(false);
    }
    if (options.SysopTerminal) door.Sysop = OpenCapture(true);
    door.Stderr = std::make_shared<OutputFile>();
    if (options.CaptureStdout) door.Stdout = std::make_shared<OutputFile>();
    int errFd = door.Stderr->Descriptor;
    int outFd = door.Stdout ? door.Stdout->Descriptor : -1;

    // The environment is built from nothing, so settings of the test's own shell do not reach the
    // door. Entries from options.Env are appended without replacing an earlier one of the same
    // name.
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/tmp",
                                    "TERM=xterm-256color", "TZ=UTC"};
    // When several kinds of line are asked for, the socket is named before stdio, and stdio before
    // the slave's path.
    if (options.CallerLine && options.NameTheLine)
        env.push_back("VARNIX_COM1=" + (options.LineOnSocket ? std::string("fd:5")
                                        : options.LineOnStdio ? std::string("stdio")
                                                              : door.Line->SlavePath));
    if (!options.NameLineBy.empty() && door.Line) env.push_back(options.NameLineBy + "=" + door.Line->SlavePath);
    if (!options.FakeTime.empty()) {
        env.push_back("LD_PRELOAD=" + FakeTimeLibrary());
        env.push_back("FAKETIME=" + options.FakeTime);
        env.push_back("FAKETIME_NO_CACHE=1");
    }
    for (const auto& [name, value] : options.Env) env.push_back(name + "=" + value);

    // The first argument is also the path given to execve, so it must be a path; PATH is not
    // searched.
    std::vector<std::string> args = {options.Program.empty() ? std::string(VARNIX_BINARY) : options.Program};
    args.insert(args.end(), options.Args.begin(), options.Args.end());

    pid_t pid = fork();
    if (pid == 0) {
        // Either way the door leads its own process group, so signals sent to the test's group
        // miss it. Only setsid also detaches it from the test's controlling terminal.
        if (options.OwnSession)
            setsid();
        else
            setpgid(0, 0);
        // Without a terminal or stdio line, input and output both stay on /dev/null.
        int in = open("/dev/null", O_RDWR), out = in;
        if (options.LineOnStdio && door.Line) {
            in = out = open(door.Line->SlavePath.c_str(), O_RDWR | O_NOCTTY);
        } else if (door.Sysop) {
            // A session leader opening a terminal without O_NOCTTY takes it
            // as its controlling terminal.
            int controlling = options.SysopControlling && options.OwnSession ? 0 : O_NOCTTY;
            in = out = open(door.Sysop->SlavePath.c_str(), O_RDWR | controlling);
        }
        // A captured standard output takes precedence over the terminal, while input still comes
        // from the terminal.
        if (outFd >= 0) out = outFd;
        dup2(in, 0);
        dup2(out, 1);
        dup2(errFd, 2);
        // Only the standard descriptors and the line's are the door's to inherit.
        if (in > 2) close(in);
        if (options.CloseStandardIo) {
            close(0);
            close(1);
        }
        // The door's end as fd 5, open across exec: dup2 clears close-on-exec,
        // but does nothing at all when the end already is fd 5.
        if (options.InheritSocket >= 0) socketEnd = options.InheritSocket;
        if (socketEnd == 5)
            fcntl(5, F_SETFD, 0);
        else if (socketEnd >= 0)
            dup2(socketEnd, 5);
        // Failures in the child show up as exit codes: 126 for the directory, 124 for the size
        // limit, 125 for the user and 127 for the exec. The directory is entered before the change
        // of user, so with the test's own rights.
        if (!options.WorkDir.empty() && chdir(options.WorkDir.c_str()) != 0) _exit(126);
        if (options.FileSizeLimit >= 0) {
            // Soft and hard limit are equal, so an unprivileged door cannot raise it again. The
            // limit covers the captured output files too.
            rlimit limit{rlim_t(options.FileSizeLimit), rlim_t(options.FileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
        }
        // The line and the files are open already; from here on the door has
        // only that user's rights.
        if (options.Uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(options.Uid)) != 0 ||
                                 setuid(uid_t(options.Uid)) != 0))
            _exit(125);
        // The pointers refer into args and env, which stay unchanged until execve; both arrays
        // must end in a null pointer.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent gives up the door's end; if it kept it, the reader's side would not see the
    // socket close when the door ends.
    if (socketEnd >= 0) close(socketEnd);
    door.Pid = pid;
    // The readers start after the fork and in the parent alone, so the child does not inherit a
    // lock held by one of them.
    if (door.Line) StartReader(door.Line);
    if (door.Sysop) StartReader(door.Sysop);
    return door;
}

// The capture takes over fd and closes it when it is destroyed or the line is hung up, so the
// caller must not close it as well.
void AttachLine(DoorProcess& door, int fd) {
    door.Line = std::make_shared<PtyCapture>();
    door.Line->Master = fd;
    StartReader(door.Line);
}

std::string LineOutput(const DoorProcess& door) { return Snapshot(door.Line); }
std::string SysopOutput(const DoorProcess& door) { return Snapshot(door.Sysop); }

std::string SysopText(const DoorProcess& door) {
    // Each control sequence becomes one blank, which keeps texts placed at different positions
    // apart: ESC[2;5HTime reads as " Time".
    static const std::regex Sequence("\x1b\\[[0-9;?]*[A-Za-z]");
    return std::regex_replace(SysopOutput(door), Sequence, " ");
}

bool WaitForLine(const DoorProcess& door, const std::string& text, int timeoutMs, size_t from) {
    return WaitFor(door.Line, text, timeoutMs, from);
}
bool WaitForSysop(const DoorProcess& door, const std::string& text, int timeoutMs, size_t from) {
    return WaitFor(door.Sysop, text, timeoutMs, from);
}

void SendToLine(const DoorProcess& door, const std::string& bytes) {
    if (door.Line) WriteAll(door.Line->Master, bytes);
}
void SendSysopKeys(const DoorProcess& door, const std::string& bytes) {
    if (door.Sysop) WriteAll(door.Sysop->Master, bytes);
}

// The reader is stopped before the close, and Master is set to -1 so that the destructor does not
// close it again. What was received until then stays readable.
void HangUpLine(DoorProcess& door) {
    if (!door.Line) return;
    door.Line->Stop = true;
    if (door.Line->Reader.joinable()) door.Line->Reader.join();
    close(door.Line->Master);
    door.Line->Master = -1;
}

// Returns the exit code, or -1 when a signal ended the door or the time ran out. Polling with
// WNOHANG is what makes the time limit possible.
int WaitDoorExit(DoorProcess& door, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t got = waitpid(door.Pid, &status, WNOHANG);
        if (got == door.Pid) {
            // The raw status is kept so that a test can tell which signal ended the door. After a
            // timeout this field is left as it was.
            door.ExitStatus = status;
            RemoveFakeTimeState(door.Pid);
            // Let the readers take what is still in the pseudo-terminals.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > until) {
            kill(door.Pid, SIGKILL);
            // Waits without a limit, which is short after SIGKILL, and reaps the child so that no
            // zombie remains.
            waitpid(door.Pid, &status, 0);
            RemoveFakeTimeState(door.Pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string DoorStderr(const DoorProcess& door) { return ReadOutputFile(door.Stderr); }
std::string DoorStdout(const DoorProcess& door) { return ReadOutputFile(door.Stdout); }

// On Linux the master reports the settings of the slave side, so this is the speed the door has
// set. ~0u means the settings could not be read, which keeps it distinct from 0, the speed B0 that
// stands for hanging up.
unsigned LineOutputSpeed(const DoorProcess& door) {
    termios tio{};
    if (!door.Line || door.Line->Master < 0 || tcgetattr(door.Line->Master, &tio) != 0) return ~0u;
    return unsigned(cfgetospeed(&tio));
}

namespace {

bool MasterTermiosOf(const std::shared_ptr<PtyCapture>& pty, termios& settings) {
    return pty && pty->Master >= 0 && tcgetattr(pty->Master, &settings) == 0;
}

}  // namespace

bool LineTermios(const DoorProcess& door, termios& settings) { return MasterTermiosOf(door.Line, settings); }
bool SysopTermios(const DoorProcess& door, termios& settings) { return MasterTermiosOf(door.Sysop, settings); }
// Samples the line every 2 ms and keeps Seen set once the speed was 0, so a drop that is later
// undone still counts. The thread holds a reference to door, which must outlive the watch and keep
// its line in place meanwhile.
HangUpWatch::HangUpWatch(const DoorProcess& door) {
    Thread = std::thread([this, &door] {
        while (!Stop) {
            if (LineOutputSpeed(door) == 0) Seen = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

HangUpWatch::~HangUpWatch() {
    Stop = true;
    // After the join the thread no longer touches door or the members of this object.
    Thread.join();
}

}  // namespace varnix
