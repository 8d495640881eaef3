// The gate fails closed: every failure ends with the not-admitted status, and
// once the caller is known not to be the moderator the exit program follows
// the error report; files that are not regular files never hold the door up;
// the line editor keeps control bytes out of names.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "door/exit_status.h"
#include "tests/support/call_fixture.h"

namespace varnix {

namespace {

const std::string AnsiClear = "\x1b[0m\x1b[2J";
const std::string Reset = "\x1b[0m\r\n";
const std::string KeyPrompt = "Press a key to continue\r\n";

void MakeFifo(const CallFixture& dir, const std::string& name) {
    ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
}

void MakeDirectory(const CallFixture& dir, const std::string& name) {
    ASSERT_EQ(mkdir((dir / name).c_str(), 0700), 0);
}

/// A socket bound at name; the listening descriptor is closed again, the
/// socket file stays.
void MakeSocket(const CallFixture& dir, const std::string& name) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = dir / name;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

bool LogHolds(const std::string& log, int error, int section) {
    return std::regex_match(log, std::regex("Varnix ERROR  " + std::to_string(error) + "  AT LINE  " +
                                            std::to_string(section) +
                                            "  ON \\d\\d-\\d\\d-\\d{4} AT \\d\\d:\\d\\d:\\d\\d\r\n"));
}

}  // namespace

TEST(FailClosed, EveryFailureEndsNotAdmittedAndAKnownCallerGetsTheExitProgram) {
    struct Case {
        const char* Name;
        std::function<void(CallFixture&)> Damage;  // after the refused caller's layout
        int Error, Section;
        bool AtKeyPrompt;     // the failure comes after the refusal's key
        bool ExitProgramRuns;
    } cases[] = {
        {"deny list is a directory",
         [](CallFixture& d) { unlink((d / "NAMES.LST").c_str()); MakeDirectory(d, "NAMES.LST"); }, 75, 400,
         false, true},
        {"deny list is a FIFO",
         [](CallFixture& d) { unlink((d / "NAMES.LST").c_str()); MakeFifo(d, "NAMES.LST"); }, 75, 400, false,
         true},
        {"deny list is a directory, no exit program",
         [](CallFixture& d) {
             unlink((d / "NAMES.LST").c_str());
             MakeDirectory(d, "NAMES.LST");
             unlink((d / "ZEDODEZO.EXE").c_str());
         },
         75, 400, false, false},
        {"exit program missing", [](CallFixture& d) { unlink((d / "ZEDODEZO.EXE").c_str()); }, 53, 700, true,
         false},
        {"exit program not executable", [](CallFixture& d) { chmod((d / "ZEDODEZO.EXE").c_str(), 0644); }, 70,
         700, true, false},
        {"exit program is a directory",
         [](CallFixture& d) { unlink((d / "ZEDODEZO.EXE").c_str()); MakeDirectory(d, "ZEDODEZO.EXE"); }, 70,
         700, true, false},
        {"exit program is a FIFO",
         [](CallFixture& d) { unlink((d / "ZEDODEZO.EXE").c_str()); MakeFifo(d, "ZEDODEZO.EXE"); }, 70, 700,
         true, false},
        {"configuration is a directory",
         [](CallFixture& d) { unlink((d / "VARNIX1.CFG").c_str()); MakeDirectory(d, "VARNIX1.CFG"); }, 75, 200,
         false, false},
        {"configuration is a FIFO",
         [](CallFixture& d) { unlink((d / "VARNIX1.CFG").c_str()); MakeFifo(d, "VARNIX1.CFG"); }, 75, 200,
         false, false},
        {"configuration is a socket",
         [](CallFixture& d) { unlink((d / "VARNIX1.CFG").c_str()); MakeSocket(d, "VARNIX1.CFG"); }, 75, 200,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CallFixture dir;
        dir.WriteRefusedCaller();
        c.Damage(dir);
        DoorProcess door = StartDoor(dir.CallOptions());
        if (c.AtKeyPrompt) {
            ASSERT_TRUE(WaitForLine(door, KeyPrompt)) << LineOutput(door);
            SendToLine(door, "k");
        }
        int status = WaitDoorExit(door);
        std::string report = ErrorReportBytes(c.Error, c.Section);
        std::string line = LineOutput(door);
        // The report as it always was; after it the exit program, or the
        // return to the BBS.
        ASSERT_NE(line.find(report), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.find(report) + report.size()), c.ExitProgramRuns ? "" : Reset);
        EXPECT_TRUE(LogHolds(dir.Read("Varnix.ERR"), c.Error, c.Section)) << dir.Read("Varnix.ERR");
        EXPECT_EQ(dir.Exists("EXIT.RAN"), c.ExitProgramRuns);
        // The exit program's own status (0 here) is what the BBS sees once it has run.
        EXPECT_EQ(status, c.ExitProgramRuns ? 0 : NotAdmittedExit);
    }
}

TEST(FailClosed, ADosProgramAsTheExitProgramIsLoggedAfterTheLineIsReleased) {
    CallFixture dir;
    dir.WriteRefusedCaller();
    dir.Write("ZEDODEZO.EXE", std::string("MZ\x90\x00\x03\x00\x00\x00", 8) + std::string(120, '\0'));
    chmod((dir / "ZEDODEZO.EXE").c_str(), 0755);
    DoorProcess door = StartDoor(dir.CallOptions());
    ASSERT_TRUE(WaitForLine(door, KeyPrompt));
    SendToLine(door, "k");
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    // The line was handed back before the program was tried: the caller's
    // screen ends with the refusal.
    std::string line = LineOutput(door);
    std::string end = KeyPrompt + LineEnds(83);
    ASSERT_GE(line.size(), end.size());
    EXPECT_EQ(line.substr(line.size() - end.size()), end);
    EXPECT_TRUE(LogHolds(dir.Read("Varnix.ERR"), 70, 700)) << dir.Read("Varnix.ERR");
    EXPECT_NE(DoorStderr(door).find("cannot start"), std::string::npos) << DoorStderr(door);
    EXPECT_NE(dir.Read("Varnix.LOG").find("error 70 in section 700: cannot start ZEDODEZO.EXE: exec format error"),
              std::string::npos)
        << dir.Read("Varnix.LOG");
}

TEST(FailClosed, DropFilesThatAreNotFilesAreReportedWithoutWaiting) {
    struct Case {
        const char* Name;
        std::function<void(CallFixture&)> Make;
    } cases[] = {
        {"FIFO", [](CallFixture& d) { MakeFifo(d, "DORINFO1.DEF"); }},
        {"directory", [](CallFixture& d) { MakeDirectory(d, "DORINFO1.DEF"); }},
        {"socket", [](CallFixture& d) { MakeSocket(d, "DORINFO1.DEF"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CallFixture dir;
        dir.WriteConfig();
        c.Make(dir);
        DoorRunOptions options = dir.CallOptions();
        DoorProcess door = StartDoor(options);
        EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
        EXPECT_EQ(LineOutput(door), "");  // the line is never opened
    }
}

TEST(FailClosed, NoDropFileAfterTheSlashIsAnErrorAndNoLocalCall) {
    // As a launcher's "/$1" gives it with $1 empty.
    const std::vector<std::vector<std::string>> commandLines = {
        {"VARNIX1.CFG", "/"}, {"VARNIX1.CFG /"}, {"/"}};
    for (const std::vector<std::string>& args : commandLines) {
        SCOPED_TRACE(testing::PrintToString(args));
        CallFixture dir;
        dir.WriteConfig("Unknown");  // were it a local call for "Unknown", the moderator's menu would open
        dir.WriteList({});
        DoorRunOptions options = dir.CallOptions();
        options.Args = args;
        options.CaptureStdout = true;
        DoorProcess door = StartDoor(options);
        EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
        EXPECT_EQ(LineOutput(door), "");  // the line is never opened
        const std::string why = "Varnix: the command line names no drop file after its \"/\"";
        EXPECT_EQ(DoorStdout(door), "\n" + why + "\n");
        EXPECT_NE(dir.Read("Varnix.LOG").find(why), std::string::npos) << dir.Read("Varnix.LOG");
    }
}

TEST(FailClosed, AnErrorLogThatIsAFifoNeverHoldsTheDoor) {
    CallFixture dir;
    dir.WriteDorinfo("JOHN", "SMITH");  // no configuration: error 53 in section 200
    MakeFifo(dir, "Varnix.ERR");
    DoorProcess door = StartDoor(dir.CallOptions());
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    EXPECT_EQ(LineOutput(door), AnsiClear + ErrorReportBytes(53, 200) + Reset);
    struct stat st {};
    ASSERT_EQ(lstat((dir / "Varnix.ERR").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(FailClosed, AnErrorLogThatIsASymlinkIsFollowed) {
    CallFixture dir;
    dir.WriteDorinfo("JOHN", "SMITH");
    MakeDirectory(dir, "logs");
    ASSERT_EQ(symlink("logs/door.err", (dir / "Varnix.ERR").c_str()), 0);
    DoorProcess door = StartDoor(dir.CallOptions());
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    EXPECT_TRUE(LogHolds(dir.Read("logs/door.err"), 53, 200)) << dir.Read("logs/door.err");
}

TEST(FailClosed, NamesHoldNoControlBytesNorTheSysopsCursorKeys) {
    struct Case {
        const char* Name;
        std::string Typed;    // by the moderator, on the line
        std::string Sysop;    // typed on the sysop's keyboard before that
        std::string Stored;
    } cases[] = {
        {"DEL erases as Backspace does", "BOB BROWNX\x7f\r", "", "Bob Brown"},
        {"TAB and LF are not stored", "BOB\t\n ROE\r", "", "Bob Roe"},
        {"other control bytes are not stored", "\x01" "BOB\x1a\x07 ROE\x1c\r", "", "Bob Roe"},
        {"a cursor key of the sysop is not stored", "BOB ROE\r", "\x1b[A", "Bob Roe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({});
        dir.WriteDorinfo("JANE", "DOE");
        DoorRunOptions options = dir.CallOptions();
        options.SysopTerminal = true;
        DoorProcess door = StartDoor(options);
        ASSERT_TRUE(WaitForLine(door, "Your selection: "));
        SendToLine(door, "1");
        ASSERT_TRUE(WaitForLine(door, "Name to add: "));
        size_t fieldAt = LineOutput(door).size();
        if (!c.Sysop.empty()) {
            SendSysopKeys(door, c.Sysop);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // taken before the caller types
        }
        SendToLine(door, c.Typed);
        ASSERT_TRUE(WaitForLine(door, "has been added to the list.", 10000));
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord(c.Stored));
        std::string echoed = LineOutput(door).substr(fieldAt);
        echoed = echoed.substr(0, echoed.find("\r\n"));
        for (char b : echoed)
            EXPECT_TRUE(b == '\x1b' || b == '\b' || static_cast<unsigned char>(b) >= 0x20)
                << "echoed control byte " << int(b);
        SendToLine(door, "e");
        EXPECT_EQ(WaitDoorExit(door), 0);
    }
}

TEST(FailClosed, ACallerOnTheDoorsOwnTerminalNeverHasTheSysopsKeysWhateverTheLineIsCalled) {
    // The caller's pseudo-terminal is the door's standard input and output,
    // as a BBS runs a door; the line is named in every way that leads to it.
    const std::string dorinfo = "THE TEST BBS\r\nSYSOP\r\nSMITH\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\n"
                                "SPRINGFIELD\r\n1\r\n30\r\n60\r\n";
    auto door32 = [](const std::string& commType, const std::string& handle) {
        return commType + "\n" + handle + "\n38400\nTest BBS\n7\nJohn Smith\nJSmith\n50\n45\n1\n1\n";
    };
    auto dorinfoPort = [&dorinfo](const std::string& port) {
        std::string bytes = dorinfo;
        return bytes.replace(bytes.find("COM1"), 4, port);
    };
    struct Case {
        const char* What;
        std::string DropName, DropBytes;
        std::vector<std::pair<std::string, std::string>> Env;
        bool NameByPath;  ///< VARNIX_COM1 = the pseudo-terminal's own /dev/pts path
        bool Refused;     ///< true: the call runs to the refusal; false: the line-open report ends it
    } cases[] = {
        {"DOOR32.SYS comm type 1, handle 0", "DOOR32.SYS", door32("1", "0"), {}, false, true},
        {"DOOR32.SYS comm type 2, handle 1", "DOOR32.SYS", door32("2", "1"), {}, false, true},
        {"VARNIX_COM1=fd:0", "DORINFO1.DEF", dorinfo, {{"VARNIX_COM1", "fd:0"}}, false, true},
        {"VARNIX_COM1=fd:1,telnet", "DORINFO1.DEF", dorinfo, {{"VARNIX_COM1", "fd:1,telnet"}}, false, true},
        {"VARNIX_COM1=/dev/pts/N", "DORINFO1.DEF", dorinfo, {}, true, true},
        {"VARNIX_COM1=/dev/stdin", "DORINFO1.DEF", dorinfo, {{"VARNIX_COM1", "/dev/stdin"}}, false, true},
        {"VARNIX_LINE=fd:0 over DOOR32.SYS", "DOOR32.SYS", door32("2", "-1"), {{"VARNIX_LINE", "fd:0"}}, false,
         true},
        {"DORINFO port TELNET", "DORINFO1.DEF", dorinfoPort("TELNET"), {}, false, false},
        {"DORINFO port COM65536", "DORINFO1.DEF", dorinfoPort("COM65536"), {}, false, false},
        {"DORINFO empty port line", "DORINFO1.DEF", dorinfoPort(""), {}, false, false},
        {"DOOR.SYS port TELNET", "DOOR.SYS",
         "TELNET\n38400\n8\n1\n38400\nY\nY\nY\nY\nJohn Smith\n0\n0\n0\n0\n0\n0\n0\n0\n45\nGR\n", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({"John Smith"});
        dir.WriteExitProgram();
        dir.Write(c.DropName, c.DropBytes);
        // The sysop's shell, were it ever started, leaves a mark.
        dir.Write("SHELL", "#!/bin/sh\ntouch SHELL.RAN\n");
        chmod((dir / "SHELL").c_str(), 0755);
        DoorRunOptions options = dir.CallOptions();
        options.Args = {"VARNIX1.CFG", "/" + c.DropName};
        options.LineOnStdio = true;
        options.NameTheLine = false;
        if (c.NameByPath) options.NameLineBy = "VARNIX_COM1";
        options.Env = c.Env;
        options.Env.push_back({"VARNIX_SHELL", dir / "SHELL"});
        DoorProcess door = StartDoor(options);
        if (c.Refused) {
            ASSERT_TRUE(WaitForLine(door, KeyPrompt)) << LineOutput(door) << DoorStderr(door);
            // Alt+J, Alt+H and Alt+= as a terminal sends them: from the
            // caller they are keys, and the first one ends the refusal.
            SendToLine(door, "\x1bj\x1bh\x1b=");
            EXPECT_EQ(WaitDoorExit(door), 0);
            EXPECT_TRUE(dir.Exists("EXIT.RAN"));
            EXPECT_EQ(LineOutput(door).find("Hanging Up"), std::string::npos);
        } else {
            EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
            EXPECT_TRUE(LogHolds(dir.Read("Varnix.ERR"), 52, 0)) << dir.Read("Varnix.ERR");
            EXPECT_NE(dir.Read("Varnix.LOG").find("the drop file names no port"), std::string::npos)
                << dir.Read("Varnix.LOG");
            EXPECT_FALSE(dir.Exists("EXIT.RAN"));
        }
        EXPECT_FALSE(dir.Exists("SHELL.RAN"));
        // The sysop's screen was never drawn on the caller's terminal.
        EXPECT_EQ(LineOutput(door).find("\x1b[H"), std::string::npos);
        EXPECT_EQ(LineOutput(door).find("\x1b[25;1H"), std::string::npos);
    }
}

}  // namespace varnix
