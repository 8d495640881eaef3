// The ways a call ends from outside: the ending signals, which give both
// terminals back and end the sysop's shell with the door, and a caller who
// hangs up while the door pauses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "door/exit_status.h"
#include "tests/support/call_fixture.h"
#include "tests/support/pty_pair.h"

namespace varnix {

namespace {

const std::string KeyPrompt = "Press a key to continue\r\n";

/// The settings a fresh pseudo-terminal has, as both of the call's
/// terminals had them before the door started.
termios FreshTerminalModes() {
    PtyPair fresh;
    termios modes{};
    EXPECT_TRUE(OpenPtyPair(fresh));
    EXPECT_TRUE(MasterTermios(fresh, modes));
    return modes;
}

void ExpectSameModes(const termios& found, const termios& now, const char* which) {
    SCOPED_TRACE(which);
    EXPECT_EQ(now.c_iflag, found.c_iflag);
    EXPECT_EQ(now.c_oflag, found.c_oflag);
    EXPECT_EQ(now.c_cflag, found.c_cflag);
    EXPECT_EQ(now.c_lflag, found.c_lflag);
    EXPECT_EQ(memcmp(now.c_cc, found.c_cc, sizeof now.c_cc), 0);
    EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&found));
}

/// The text of a file, "" when it is missing.
std::string FileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Whether process pid has ended (gone, or a zombie that nobody reaped),
/// asked until it has or a few seconds have passed.
bool ProcessEnds(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && stat.compare(close + 1, 3, " Z ") == 0)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(EndingSignals, EachSignalAtAPromptGivesBothTerminalsBackAndEndsNotAdmitted) {
    const termios found = FreshTerminalModes();
    struct Case {
        int Signal;
        bool LineOnStdio;  // else the line by its path, the sysop's terminal on standard input and output
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGQUIT, false}, {SIGHUP, false},
                 {SIGTERM, true},  {SIGINT, true},  {SIGQUIT, true},  {SIGHUP, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.Signal)) + (c.LineOnStdio ? ", line on stdio" : ", line by path"));
        CallFixture dir;
        dir.WriteRefusedCaller();
        DoorRunOptions options = dir.CallOptions();
        options.LineOnStdio = c.LineOnStdio;
        options.SysopTerminal = !c.LineOnStdio;
        DoorProcess door = StartDoor(options);
        ASSERT_TRUE(WaitForLine(door, KeyPrompt)) << LineOutput(door);
        termios during{};
        ASSERT_TRUE(LineTermios(door, during));
        EXPECT_EQ(during.c_lflag & ICANON, 0u);  // the door has the line raw
        kill(door.Pid, c.Signal);
        EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
        termios now{};
        ASSERT_TRUE(LineTermios(door, now));
        ExpectSameModes(found, now, "caller's line");
        if (!c.LineOnStdio) {
            ASSERT_TRUE(SysopTermios(door, now));
            ExpectSameModes(found, now, "sysop's terminal");
        }
        EXPECT_FALSE(dir.Exists("EXIT.RAN"));
    }
}

TEST(EndingSignals, ASignalDuringTheSysopsShellEndsTheShellToo) {
    const termios found = FreshTerminalModes();
    CallFixture dir;
    dir.WriteRefusedCaller();
    dir.Write("shell.sh", "#!/bin/sh\necho $$ > SHELL.PID.NEW\nmv SHELL.PID.NEW SHELL.PID\nexec sleep 1000\n");
    chmod((dir / "shell.sh").c_str(), 0755);
    DoorRunOptions options = dir.CallOptions();
    options.SysopTerminal = true;
    options.Env.push_back({"VARNIX_SHELL", dir / "shell.sh"});
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, KeyPrompt));
    SendSysopKeys(door, "\x1bj");
    for (int i = 0; i < 500 && !dir.Exists("SHELL.PID"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(dir.Exists("SHELL.PID"));
    pid_t shell = pid_t(std::stol(dir.Read("SHELL.PID")));
    kill(door.Pid, SIGTERM);
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    EXPECT_TRUE(ProcessEnds(shell)) << "the shell " << shell << " outlived the door";
    termios now{};
    ASSERT_TRUE(SysopTermios(door, now));
    ExpectSameModes(found, now, "sysop's terminal");
    ASSERT_TRUE(LineTermios(door, now));
    ExpectSameModes(found, now, "caller's line");
}

// Each pause is told apart by what the door would have done after it: with
// the hang-up noticed inside the pause, none of that happens. One test a
// pause, so that they run side by side.
struct PauseCase {
    const char* Name;
    bool Moderator;
    std::vector<std::string> List;
    std::string Keys;     // typed once the first prompt has come (moderator only)
    std::string PauseAt;  // the text after which the door pauses
    std::string NotLogged;
    std::vector<std::string> ListAfter;
};

void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.Name; }

class PauseHangUp : public testing::TestWithParam<PauseCase> {};

TEST_P(PauseHangUp, ACallerWhoHangsUpDuringThePauseEndsTheCallThere) {
    const PauseCase& c = GetParam();
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList(c.List);
    if (c.Moderator)
        dir.WriteDorinfo("JANE", "DOE");
    else
        dir.WriteDorinfo("JOHN", "SMITH");
    dir.WriteExitProgram();
    DoorRunOptions options = dir.CallOptions();
    options.FakeTime = "";  // real time: the pause lasts long enough to hang up inside it
    DoorProcess door = StartDoor(options);
    if (!c.Keys.empty()) {
        ASSERT_TRUE(WaitForLine(door, "Your selection: "));
        SendToLine(door, c.Keys);
    }
    ASSERT_TRUE(WaitForLine(door, c.PauseAt)) << LineOutput(door);
    HangUpLine(door);
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    std::string log = dir.Read("Varnix.LOG");
    EXPECT_NE(log.find("call ended: carrier lost"), std::string::npos) << log;
    EXPECT_EQ(log.find(c.NotLogged), std::string::npos) << log;
    std::string listAfter;
    for (const std::string& name : c.ListAfter) listAfter += ListRecord(name);
    EXPECT_EQ(dir.Read("NAMES.LST"), listAfter);
    EXPECT_FALSE(dir.Exists("EXIT.RAN"));
}

INSTANTIATE_TEST_SUITE_P(
    EachPause, PauseHangUp,
    testing::Values(PauseCase{"Verify", false, {"John Smith"}, "", "please wait while I verify your access.\r\n \r\n",
                              "refused", {"John Smith"}},
                    PauseCase{"Admission", false, {"Mary Major"}, "", "enjoy the game.\r\n", "returned to the BBS",
                              {"Mary Major"}},
                    PauseCase{"Removal", true, {"Bob Roe", "Mary Major"}, "2BOB ROE\r", "please wait.", "removed",
                              {"Bob Roe", "Mary Major"}}),
    [](const testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.Name); });

namespace {

/// The process group of process pid, -1 when it cannot be read.
long ProcessGroup(pid_t pid) {
    std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    long parent = 0, group = -1;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) != 3) return -1;
    return group;
}

/// The state letter of process pid ('T' when stopped), 0 when it is gone.
char ProcessState(pid_t pid) {
    std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool WaitForFile(const CallFixture& dir, const std::string& name) {
    for (int i = 0; i < 1000 && !dir.Exists(name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return dir.Exists(name);
}

}  // namespace

TEST(EndingSignals, ASignalDuringTheSysopsShellEndsEveryJobTheShellStarted) {
    // The shell runs with job control (the sysop's terminal is the door's
    // controlling terminal), so each job is a process group of its own.
    const std::vector<std::string> jobs = {
        "sh -c 'echo $$ > BACKGROUND.PID; exec sleep 200' &",
        "sh -c 'echo $$ > PIPELINE.PID; exec sleep 200' | cat &",
        "(sh -c 'echo $$ > ORPHAN.PID; exec sleep 200' &)",
        "sh -c 'echo $$ > FOREGROUND.PID; exec sleep 200'",
    };
    const std::vector<std::string> pidFiles = {"BACKGROUND.PID", "PIPELINE.PID", "ORPHAN.PID", "FOREGROUND.PID"};
    for (const char* shellProgram : {"/bin/dash", "/bin/bash"}) {
        SCOPED_TRACE(shellProgram);
        if (access(shellProgram, X_OK) != 0) continue;
        CallFixture dir;
        dir.WriteRefusedCaller();
        dir.Write("shell.sh", std::string("#!/bin/sh\necho $$ > SHELL.PID\nexec ") + shellProgram + " -i\n");
        chmod((dir / "shell.sh").c_str(), 0755);
        DoorRunOptions options = dir.CallOptions();
        options.SysopTerminal = true;
        options.SysopControlling = true;
        options.Env.push_back({"VARNIX_SHELL", dir / "shell.sh"});
        DoorProcess door = StartDoor(options);
        ASSERT_TRUE(WaitForLine(door, KeyPrompt));
        SendSysopKeys(door, "\x1bj");
        ASSERT_TRUE(WaitForFile(dir, "SHELL.PID"));
        pid_t shell = pid_t(std::stol(dir.Read("SHELL.PID")));
        for (const std::string& job : jobs) SendSysopKeys(door, job + "\n");
        std::vector<pid_t> started;
        for (const std::string& name : pidFiles) {
            ASSERT_TRUE(WaitForFile(dir, name)) << name;
            for (int i = 0; i < 100 && dir.Read(name).find('\n') == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            started.push_back(pid_t(std::stol(dir.Read(name))));
        }
        // Job control is on: the background job leads a group of its own.
        EXPECT_EQ(ProcessGroup(started[0]), long(started[0]));
        EXPECT_NE(ProcessGroup(started[0]), ProcessGroup(shell));
        kill(door.Pid, SIGTERM);
        EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
        EXPECT_TRUE(ProcessEnds(shell)) << "the shell " << shell << " outlived the door";
        for (size_t i = 0; i < started.size(); ++i) {
            EXPECT_TRUE(ProcessEnds(started[i])) << pidFiles[i] << ": " << started[i] << " outlived the door";
            kill(started[i], SIGKILL);  // nothing left behind by a failing run
        }
    }
}

TEST(EndingSignals, AStopGivesTheSysopsTerminalBackUntilTheDoorContinues) {
    const termios found = FreshTerminalModes();
    CallFixture dir;
    dir.WriteRefusedCaller();
    DoorRunOptions options = dir.CallOptions();
    options.SysopTerminal = true;
    options.OwnSession = false;  // a group that a stop signal stops, as under a BBS
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, KeyPrompt));
    termios now{};
    ASSERT_TRUE(SysopTermios(door, now));
    EXPECT_EQ(now.c_lflag & ICANON, 0u);
    kill(door.Pid, SIGTSTP);
    for (int i = 0; i < 500 && ProcessState(door.Pid) != 'T'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ProcessState(door.Pid), 'T');
    ASSERT_TRUE(SysopTermios(door, now));
    ExpectSameModes(found, now, "sysop's terminal while the door is stopped");
    kill(door.Pid, SIGCONT);
    bool raw = false;
    for (int i = 0; i < 500 && !raw; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        raw = SysopTermios(door, now) && (now.c_lflag & ICANON) == 0;
    }
    EXPECT_TRUE(raw) << "the terminal is not raw again after SIGCONT";
    SendToLine(door, "k");
    WaitDoorExit(door);
    EXPECT_TRUE(dir.Exists("EXIT.RAN"));
}

namespace {

/// Milliseconds from now until process pid has ended (a zombie its parent
/// has not reaped, or gone); asked every millisecond, for 20 s at most.
long MillisecondsUntilEnded(pid_t pid) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20000; ++i) {
        std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && stat.compare(close + 1, 3, " Z ") == 0)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(1000));
    }
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count());
}

/// The size of the file at path, -1 when there is none.
long long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

/// The value of variable name in the environment process pid started with.
std::string EnvironmentOf(pid_t pid, const std::string& name) {
    std::string all = FileText("/proc/" + std::to_string(pid) + "/environ");
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        if (all.compare(at, name.size() + 1, name + "=") == 0) return all.substr(at + name.size() + 1, end - at - name.size() - 1);
        at = end + 1;
    }
    return std::string();
}

}  // namespace

TEST(EndingSignals, ASignalDuringTheRemovalFromABigListEndsTheCallInTheCopyWithTheListWhole) {
    const termios found = FreshTerminalModes();
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteDorinfo("JANE", "DOE");
    dir.WriteExitProgram();
    // Bob Roe, then eight million names: a list of 280 MB, whose copy takes
    // the door a good part of a second on a fast disk.
    constexpr long Fillers = 8L * 1024 * 1024, BlockNames = 65536;
    const long long listBytes = 35LL * (Fillers + 1);
    {
        std::string block;
        for (long i = 0; i < BlockNames; ++i) block += ListRecord("Filler Name");
        std::ofstream out(dir / "NAMES.LST", std::ios::binary);
        out << ListRecord("Bob Roe");
        for (long i = 0; i < Fillers; i += BlockNames) out.write(block.data(), std::streamsize(block.size()));
    }
    ASSERT_EQ(FileSize(dir / "NAMES.LST"), listBytes);
    DoorRunOptions options = dir.CallOptions();
    options.SysopTerminal = true;
    DoorProcess door = StartDoor(options);
    size_t at = 0;
    ASSERT_TRUE(ChooseWithName(door, at, "2", "bob roe")) << LineOutput(door);
    // The temporary file is there once the copy starts: the door is stopped
    // there, sent the signal, and continued, so that the signal comes in the
    // copy however busy the machine is.
    const std::string temporary = dir / "NAMES.LST.TMP";
    for (int i = 0; i < 20000 && FileSize(temporary) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    ASSERT_EQ(kill(door.Pid, SIGSTOP), 0);
    ASSERT_GE(FileSize(temporary), 0) << LineOutput(door);
    kill(door.Pid, SIGTERM);
    kill(door.Pid, SIGCONT);
    RecordProperty("MillisecondsToEnd", int(MillisecondsUntilEnded(door.Pid)));
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    // The old list whole; the removal's temporary file left as a failed
    // removal leaves it (the next one clears it), short of the whole copy.
    EXPECT_EQ(FileSize(dir / "NAMES.LST"), listBytes);
    {
        std::ifstream in(dir / "NAMES.LST", std::ios::binary);
        std::string first(35, ' ');
        in.read(&first[0], 35);
        EXPECT_EQ(first, ListRecord("Bob Roe"));
    }
    EXPECT_LT(FileSize(temporary), listBytes - 35) << "the signal was acted on only after the copy";
    EXPECT_EQ(dir.Read("Varnix.LOG").find("moderator removed"), std::string::npos);
    termios now{};
    ASSERT_TRUE(LineTermios(door, now));
    ExpectSameModes(found, now, "caller's line");
    ASSERT_TRUE(SysopTermios(door, now));
    ExpectSameModes(found, now, "sysop's terminal");
    EXPECT_FALSE(dir.Exists("EXIT.RAN"));
}

TEST(EndingSignals, ASignalWhileTheLineTakesNoMoreEndsTheCall) {
    const termios found = FreshTerminalModes();
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Bob Roe", "Mary Major"});
    dir.WriteDorinfo("JANE", "DOE");
    dir.WriteExitProgram();
    DoorRunOptions options = dir.CallOptions();
    options.SysopTerminal = true;
    options.FakeTime = "";  // real time: giving the line up takes a minute, longer than the test waits
    DoorProcess door = StartDoor(options);
    size_t at = 0;
    ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes)) << LineOutput(door);
    // The caller's side holds the line's output, as a modem's flow control
    // does: the door's writes find no room, and it waits for room (a minute
    // before it gives the line up for lost).
    const std::string slavePath = EnvironmentOf(door.Pid, "VARNIX_COM1");
    ASSERT_FALSE(slavePath.empty());
    int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0) << slavePath;
    ASSERT_EQ(tcflow(slave, TCOOFF), 0);
    close(slave);
    const size_t before = LineOutput(door).size();
    SendToLine(door, "V");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the door reaches its write
    EXPECT_EQ(LineOutput(door).size(), before) << "the line took the list";
    kill(door.Pid, SIGTERM);
    RecordProperty("MillisecondsToEnd", int(MillisecondsUntilEnded(door.Pid)));
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    termios now{};
    ASSERT_TRUE(LineTermios(door, now));
    ExpectSameModes(found, now, "caller's line");
    ASSERT_TRUE(SysopTermios(door, now));
    ExpectSameModes(found, now, "sysop's terminal");
    EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Bob Roe") + ListRecord("Mary Major"));
    EXPECT_FALSE(dir.Exists("EXIT.RAN"));
}

}  // namespace varnix
