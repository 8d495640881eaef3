// Runs the real door binary for end-to-end tests: the caller's line is a
// pseudo-terminal whose master the test holds, the sysop's terminal another
// one (or nothing), the working directory a fixture of the test's own.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace varnix {

struct DoorRunOptions {
    std::vector<std::string> Args;   ///< the command line after the program name
    std::string WorkDir;             ///< current directory of the door
    std::vector<std::pair<std::string, std::string>> Env;  ///< added to a clean environment
    bool CallerLine = true;          ///< a pseudo-terminal named by VARNIX_COM1
    bool LineOnStdio = false;        ///< that pseudo-terminal as stdin/stdout, VARNIX_COM1=stdio
    bool LineOnSocket = false;       ///< instead a socket inherited as fd 5, VARNIX_COM1=fd:5
    bool NameTheLine = true;         ///< false: no VARNIX_COM1, the door finds the line itself
    int InheritSocket = -1;          ///< a connection of the test's to hand over as fd 5 (no capture)
    bool SysopTerminal = false;      ///< a pseudo-terminal (80x25) as the sysop's stdin/stdout
    bool SysopControlling = false;   ///< that terminal as the door's controlling terminal (job control)
    bool OwnSession = true;          ///< false: a process group of its own in the test's session, which
                                     ///< a stop signal stops (a session leader's group it does not)
    std::string FakeTime;            ///< FAKETIME for libfaketime, e.g. "+0 x10"; empty: real time
    int Uid = -1;                    ///< run as this user and group (a test running as root); -1: as the test
    std::string Program;             ///< the door's binary; empty: build/varnix (see CopyRunnableBy)
    bool CaptureStdout = false;      ///< standard output to a file DoorStdout reads (no sysop terminal)
    long long FileSizeLimit = -1;    ///< RLIMIT_FSIZE of the door in bytes; -1: the test's own
    bool CloseStandardIo = false;    ///< standard input and output closed, as a careless launcher leaves them
    std::string NameLineBy;          ///< a setting (VARNIX_COM1) set to the caller's pseudo-terminal's path
};

struct PtyCapture;  // a master side and the thread that drains it
struct OutputFile;  // an unnamed file the door writes one of its outputs to

struct DoorProcess {
    pid_t Pid = -1;
    int ExitStatus = -1;
    std::shared_ptr<PtyCapture> Line;
    std::shared_ptr<PtyCapture> Sysop;
    std::shared_ptr<OutputFile> Stderr;
    std::shared_ptr<OutputFile> Stdout;
};

/// Starts the door; fails the test (ADD_FAILURE) when it cannot.
DoorProcess StartDoor(const DoorRunOptions& options);

/// Makes fd (a connection the door made, accepted by the test) the caller's
/// end of door's line, read and written like the others; door owns it now.
void AttachLine(DoorProcess& door, int fd);

/// Everything the caller has received so far.
std::string LineOutput(const DoorProcess& door);
/// Everything the sysop's terminal has received so far.
std::string SysopOutput(const DoorProcess& door);

/// The sysop's terminal output with every escape sequence replaced by a
/// blank: the words drawn, for tests that look for a text on the screen.
std::string SysopText(const DoorProcess& door);

/// Waits until the caller's output contains text (searching from byte `from`);
/// true when it does within timeoutMs.
bool WaitForLine(const DoorProcess& door, const std::string& text, int timeoutMs = 10000,
                 size_t from = 0);
bool WaitForSysop(const DoorProcess& door, const std::string& text, int timeoutMs = 10000,
                  size_t from = 0);

/// Bytes typed by the caller / by the sysop.
void SendToLine(const DoorProcess& door, const std::string& bytes);
void SendSysopKeys(const DoorProcess& door, const std::string& bytes);

/// The caller hangs up: the test closes its side of the line.
void HangUpLine(DoorProcess& door);

/// Waits for the door to end; gives its exit code, or -1 when it was still
/// running after timeoutMs (it is then killed) or died of a signal.
int WaitDoorExit(DoorProcess& door, int timeoutMs = 20000);

/// The door's standard error so far.
std::string DoorStderr(const DoorProcess& door);
/// The door's standard output so far, when CaptureStdout was set.
std::string DoorStdout(const DoorProcess& door);

/// The output speed the caller's line has now, as seen on the test's side
/// (0 after the door has dropped DTR on a pseudo-terminal).
unsigned LineOutputSpeed(const DoorProcess& door);

/// The termios of the caller's line / the sysop's terminal, read through the
/// test's master side; false when there is no such pseudo-terminal.
bool LineTermios(const DoorProcess& door, termios& settings);
bool SysopTermios(const DoorProcess& door, termios& settings);
/// Watches the line's output speed until it is destroyed; Seen once it was
/// ever 0 (DTR dropped on a pseudo-terminal).
struct HangUpWatch {
    std::atomic<bool> Seen{false}, Stop{false};
    std::thread Thread;
    explicit HangUpWatch(const DoorProcess& door);
    ~HangUpWatch();
};

/// For a test that runs one of the project's programs as another user: a
/// copy of program in directory (both made mode 0755), and whether that user
/// can run it there. The build tree may sit in a home the user cannot reach.
/// Gives the copy's path, or "" with why saying what stops the user.
std::string CopyRunnableBy(int uid, const std::string& program, const std::string& directory,
                           std::string& why);

/// Path of libfaketime, empty when it is not installed.
std::string FakeTimeLibrary();

/// Removes what libfaketime keeps in /dev/shm for a process that it ran in
/// (faketime_shm_<pid> and sem.faketime_sem_<pid>). The library removes it
/// itself only when that process ends by returning from main or exit(), not
/// when it is killed or replaced by another program (a refused caller's exit
/// program).
void RemoveFakeTimeState(pid_t pid);

}  // namespace varnix
