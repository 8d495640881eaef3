// The ways a call ends from outside: the ending signals, which give both
// terminals back and end the sysop's shell with the door, and a caller who
// hangs up while the door pauses.
#include <gtest/gtest.h>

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
