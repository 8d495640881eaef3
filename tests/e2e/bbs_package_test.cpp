// The door started the way each BBS package on Linux starts a native door
// (docs/sysop-guide.md): the drop file in a node directory passed by its
// absolute path, the caller's line as that package hands it over, and a
// refused call run to its end. Then the DOOR32.SYS caller's handle, and the
// DOOR32.SYS files that name no usable line. Synchronet's socket doors run
// with the drop files it wrote (tests/data/dropfiles), and BBSDEV.DRP.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "door/exit_status.h"
#include "tests/support/call_fixture.h"
#include "tests/support/telnet_flood.h"
#include "tests/support/tmux_session.h"

namespace varnix {

namespace {

/// DOOR.SYS as Linux packages write it: lower-case name, LF line ends,
/// "COM1:" although the door runs on a pseudo-terminal.
std::string DoorSys(const std::string& name) {
    std::string text = "COM1:\n38400\n8\n1\n38400\nY\nY\nY\nY\n" + name + "\n";
    for (int line = 11; line <= 18; ++line) text += "0\n";
    return text + "45\nGR\n";
}

/// DOOR.SYS in its 52-line layout, the alias on line 36.
std::string DoorSys52(const std::string& name, const std::string& alias) {
    std::string text = DoorSys(name);
    for (int line = 21; line <= 35; ++line) text += "0\n";
    text += alias + "\n";
    for (int line = 37; line <= 52; ++line) text += "0\n";
    return text;
}

/// DOOR32.SYS: comm type, handle, real name, alias, minutes, node.
std::string Door32(const std::string& commType, const std::string& handle, const std::string& name = "John Smith",
                   const std::string& alias = "JSmith", const std::string& minutes = "45") {
    return commType + "\n" + handle + "\n38400\nTest BBS 1.0\n7\n" + name + "\n" + alias + "\n50\n" + minutes +
           "\n1\n1\n";
}

/// A refused caller John Smith on the deny list, the drop file in node1/.
struct PackageCall : CallFixture {
    PackageCall(const std::string& dropName, const std::string& dropBytes) {
        WriteConfig();
        WriteList({"John Smith"});
        WriteExitProgram();
        Write("node1/" + dropName, dropBytes);
        DropPath = *this / ("node1/" + dropName);
    }
    /// The command line a package gives: "VARNIX1.CFG /%f" with %f the
    /// absolute path, so that the tail holds "//..." and the path stays absolute.
    DoorRunOptions Options() const {
        DoorRunOptions options = CallOptions();
        options.Args = {"VARNIX1.CFG", "/" + DropPath};
        options.NameTheLine = false;
        return options;
    }
    std::string DropPath;
};

/// Runs the refusal to its end: the caller reads it, presses a key, and the
/// exit program takes the door's place.
void ExpectRefusedToTheEnd(DoorProcess& door, const PackageCall& dir) {
    ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n")) << LineOutput(door) << DoorStderr(door);
    EXPECT_NE(LineOutput(door).find("Sorry John, you may NOT access this door."), std::string::npos);
    SendToLine(door, "k");
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_TRUE(dir.Exists("EXIT.RAN"));
}

TEST(BbsPackage, SynchronetStandardIoDoorSysSaysCom1OnAPseudoTerminal) {
    PackageCall dir("door.sys", DoorSys("John Smith"));
    DoorRunOptions options = dir.Options();
    options.LineOnStdio = true;  // a forked pseudo-terminal as standard input and output
    DoorProcess door = StartDoor(options);
    ExpectRefusedToTheEnd(door, dir);
    // The terminal is the caller's, not the sysop's: no screen is drawn on it.
    EXPECT_EQ(LineOutput(door).find("\x1b[H"), std::string::npos);
}

TEST(BbsPackage, WwivStdioDoor32CommTypeZeroOnAPseudoTerminal) {
    // Comm type 0 with a handle that means nothing to the door, and the
    // minutes line holding seconds.
    PackageCall dir("door32.sys", Door32("0", "5", "John Smith", "JSmith", "2700"));
    DoorRunOptions options = dir.Options();
    options.LineOnStdio = true;
    DoorProcess door = StartDoor(options);
    ExpectRefusedToTheEnd(door, dir);
}

TEST(BbsPackage, MysticDoor32WithHandleMinusOneOnAPseudoTerminal) {
    for (const char* line : {"", "stdio"}) {
        SCOPED_TRACE(std::string("VARNIX_LINE=") + line);
        PackageCall dir("door32.sys", Door32("2", "-1"));
        DoorRunOptions options = dir.Options();
        options.LineOnStdio = true;
        if (*line != '\0') options.Env = {{"VARNIX_LINE", line}};
        DoorProcess door = StartDoor(options);
        ExpectRefusedToTheEnd(door, dir);
    }
}

TEST(BbsPackage, MagickaDoor32CommTypeTwoWithTheInheritedSocket) {
    PackageCall dir("door32.sys", Door32("2", "5"));
    DoorRunOptions options = dir.Options();
    options.LineOnSocket = true;  // the caller's socket as descriptor 5, clean bytes
    DoorProcess door = StartDoor(options);
    ExpectRefusedToTheEnd(door, dir);
    EXPECT_EQ(LineOutput(door).substr(0, 8), "\x1b[0m\x1b[2J");  // no telnet offers on a clean socket
}

TEST(BbsPackage, RawTelnetSocketWithTheClientsNegotiationArrivingFirst) {
    PackageCall dir("door32.sys", Door32("2", "5"));
    DoorRunOptions options = dir.Options();
    options.LineOnSocket = true;
    options.Env = {{"VARNIX_TELNET", "1"}};
    DoorProcess door = StartDoor(options);
    // What a telnet client sends as it connects, before the door has said a
    // word: its own offers and the window size.
    SendToLine(door, std::string("\xff\xfb\x18\xff\xfb\x1f\xff\xfb\x20\xff\xfb\x27\xff\xfd\x03"
                                 "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 24));
    ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n")) << LineOutput(door);
    // The door's offers came first, and none of the negotiation answered the
    // prompt: the door still waits there.
    EXPECT_EQ(LineOutput(door).substr(0, 6), "\xff\xfb\x01\xff\xfb\x03");
    // The door reads the line (and answers DONT TERMINAL-TYPE) once it waits for the key.
    EXPECT_TRUE(WaitForLine(door, "\xff\xfe\x18"));
    EXPECT_EQ(WaitDoorExit(door, 300), -1) << "the negotiation answered the prompt";
}

TEST(BbsPackage, RawTelnetSocketAnswersACompressedFloodWithNoMoreThanCameIn) {
    PackageCall dir("door32.sys", Door32("2", "5"));
    DoorRunOptions options = dir.Options();
    options.LineOnSocket = true;
    options.Env = {{"VARNIX_TELNET", "1"}};
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n")) << LineOutput(door);
    size_t before = LineOutput(door).size();
    // A request the door refuses comes first: its refusal shows that the
    // door has taken the read.
    const std::string wire = "\xff\xfd\x98" + CompressedTelnetFlood(4096 - 3);
    SendToLine(door, wire);
    ASSERT_TRUE(WaitForLine(door, "\xff\xfc\x98", 10000, before));
    SendToLine(door, std::string("k\r\0", 3));
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_TRUE(dir.Exists("EXIT.RAN"));
    // The refusal, the call's last words, and nothing of the flood's.
    EXPECT_LE(LineOutput(door).size() - before, wire.size() + 512);
}

TEST(BbsPackage, RawTelnetSocketRunsTheRefusalToItsEnd) {
    PackageCall dir("door32.sys", Door32("2", "5"));
    DoorRunOptions options = dir.Options();
    options.LineOnSocket = true;
    options.Env = {{"VARNIX_TELNET", "1"}};
    DoorProcess door = StartDoor(options);
    SendToLine(door, std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x18\xff\xfb\x1f", 12));
    ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n")) << LineOutput(door);
    SendToLine(door, std::string("k\r\0", 3));  // what a client in character mode sends
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_TRUE(dir.Exists("EXIT.RAN"));
}

TEST(BbsPackage, EnigmaConnectBackToATemporaryTcpServerOnLoopback) {
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(0, bind(server, reinterpret_cast<sockaddr*>(&address), length));
    ASSERT_EQ(0, listen(server, 1));
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    PackageCall dir("door.sys", DoorSys("John Smith"));
    DoorRunOptions options = dir.Options();
    options.CallerLine = false;  // no line handed over: the door connects
    options.Env = {{"VARNIX_COM1", "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port))}};
    DoorProcess door = StartDoor(options);
    int caller = accept(server, nullptr, nullptr);
    close(server);
    ASSERT_GE(caller, 0);
    AttachLine(door, caller);
    ExpectRefusedToTheEnd(door, dir);
}

/// A BBS's temporary server for one call on loopback, as ENiGMA½'s
/// `io: socket` runs it: the door connects to it, and once that connection
/// closes the BBS sends the door's process group SIGHUP.
struct ConnectBackServer {
    int Listener = -1;
    int Port = 0;
    int Watched = -1;
    ConnectBackServer() {
        Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(Listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(Listener, 1) != 0) return;
        getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length);
        Port = ntohs(address.sin_port);
    }
    ~ConnectBackServer() {
        Stop = true;
        if (Watcher.joinable()) Watcher.join();
        if (Watched >= 0) close(Watched);
        if (Listener >= 0) close(Listener);
    }
    std::string Address() const { return "tcp:127.0.0.1:" + std::to_string(Port); }
    /// Takes the door's connection (within 10 s) as the caller's end of its
    /// line, and watches it for the close; false when none comes.
    bool Accept(DoorProcess& door) {
        pollfd waiting{Listener, POLLIN, 0};
        if (poll(&waiting, 1, 10000) != 1) return false;
        int caller = accept(Listener, nullptr, nullptr);
        if (caller < 0) return false;
        Watched = fcntl(caller, F_DUPFD_CLOEXEC, 0);  // the watcher's own, whoever closes the line's
        AttachLine(door, caller);
        pid_t group = door.Pid;
        Watcher = std::thread([this, group] {
            while (!Stop) {
                pollfd closed{Watched, POLLRDHUP, 0};
                if (poll(&closed, 1, 20) == 1 && (closed.revents & (POLLRDHUP | POLLHUP))) {
                    killpg(group, SIGHUP);
                    HungUp = true;
                    return;
                }
            }
        });
        return true;
    }
    std::atomic<bool> Stop{false}, HungUp{false};
    std::thread Watcher;
};

/// An exit program that talks on the line it is handed in VARNIX_LINE,
/// takes its time, and ends with status 3 once it is done.
void WriteTalkingExitProgram(const CallFixture& dir) {
    dir.Write("ZEDODEZO.EXE",
              "#!/bin/bash\n"
              "echo \"$VARNIX_LINE\" > EXIT.LINE\n"
              "case \"$VARNIX_LINE\" in fd:*) printf 'the exit program speaks\\r\\n' >&\"${VARNIX_LINE#fd:}\" ;; esac\n"
              "sleep 0.5\n"
              "echo done > EXIT.DONE\n"
              "exit 3\n");
    chmod((dir / "ZEDODEZO.EXE").c_str(), 0755);
}

TEST(BbsPackage, TheExitProgramRunsOnAConnectBackSocketWhoseCloseHangsUpTheDoor) {
    ConnectBackServer server;
    ASSERT_GT(server.Port, 0);
    PackageCall dir("door.sys", DoorSys("John Smith"));
    WriteTalkingExitProgram(dir);
    DoorRunOptions options = dir.Options();
    options.CallerLine = false;
    options.Env = {{"VARNIX_COM1", server.Address()}};
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(server.Accept(door));
    ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n")) << LineOutput(door);
    SendToLine(door, "k");
    // The call ends with the exit program, on the same connection, and only
    // then does the BBS see the connection close.
    EXPECT_EQ(WaitDoorExit(door), 3);
    EXPECT_TRUE(dir.Exists("EXIT.DONE"));
    EXPECT_TRUE(WaitForLine(door, "the exit program speaks\r\n", 2000)) << LineOutput(door);
    EXPECT_EQ(dir.Read("EXIT.LINE").substr(0, 3), "fd:");
}

/// The bytes of a drop file a BBS package wrote (tests/data/dropfiles).
std::string RealDropFile(const std::string& relative) {
    std::ifstream in(std::string(VARNIX_SOURCE_DIR "/tests/data/dropfiles/") + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The text with its line n (from 1, LF ends) replaced.
std::string WithLine(const std::string& text, int n, const std::string& line) {
    size_t start = 0;
    for (int i = 1; i < n; ++i) start = text.find('\n', start) + 1;
    return text.substr(0, start) + line + text.substr(text.find('\n', start));
}

/// An ordinary exit program: what it is given (EXIT.LINE, its descriptors in
/// EXIT.FDS, whether 0 and 1 are the line's own in EXIT.SAME), then a word
/// on its standard output and the key it reads from its standard input.
void WriteStandardIoExitProgram(const CallFixture& dir, const std::string& lineFd) {
    dir.Write("ZEDODEZO.EXE",
              "#!/bin/bash\n"
              "echo \"$VARNIX_LINE\" > EXIT.LINE\n"
              "fds=''\n"
              "for f in /proc/$$/fd/*; do n=${f##*/}; [ \"$n\" = 255 ] && continue; [ -L \"$f\" ] && fds=\"$fds $n\"; done\n"
              "echo \"$fds\" > EXIT.FDS\n"
              "line=$(readlink /proc/$$/fd/" + lineFd + ")\n"
              "[ \"$(readlink /proc/$$/fd/0)\" = \"$line\" ] && [ \"$(readlink /proc/$$/fd/1)\" = \"$line\" ] && "
              "echo same > EXIT.SAME\n"
              "printf 'the exit program speaks\\r\\n'\n"
              "IFS= read -r -n 1 key\n"
              "echo \"$key\" > EXIT.KEY\n"
              "exit 3\n");
    chmod((dir / "ZEDODEZO.EXE").c_str(), 0755);
}

/// Synchronet's socket I/O: standard input and output /dev/null, the
/// caller's socket (telnet taken off) inherited as descriptor 5, the drop
/// file in node3/ by its absolute path; Jane Doe on the deny list.
struct SynchronetSocketCall : CallFixture {
    SynchronetSocketCall(const std::string& dropName, const std::string& dropBytes) {
        WriteConfig("The Sysop");
        WriteList({"Jane Doe", "Bad Guy", "Good Caller"});
        WriteStandardIoExitProgram(*this, "5");
        Write("node3/" + dropName, dropBytes);
        DropPath = *this / ("node3/" + dropName);
    }
    DoorRunOptions Options() const {
        DoorRunOptions options = CallOptions();
        options.Args = {"VARNIX1.CFG", "/" + DropPath};
        options.LineOnSocket = true;
        options.NameTheLine = false;
        options.FakeTime.clear();  // libfaketime would hold descriptors of its own in the exit program
        return options;
    }
    std::string DropPath;
};

/// The descriptors every child of the test inherits from whatever started
/// it (open across exec, above 2), with those given: the door passes them
/// on, and has no business closing them.
std::set<int> InheritedByEveryChild(std::set<int> given) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        int flags = fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) given.insert(fd);
    }
    return given;
}

/// The numbers in a line such as " 0 1 10 2".
std::set<int> DescriptorsIn(const std::string& text) {
    std::set<int> numbers;
    std::istringstream in(text);
    for (int fd; in >> fd;) numbers.insert(fd);
    return numbers;
}

/// The refusal run to its end on a socket door: the exit program talks to
/// the caller on its standard input and output, and has 0, 1, 2 and the
/// line, nothing else.
void ExpectTheExitProgramOnTheLine(DoorProcess& door, const CallFixture& dir) {
    ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n")) << LineOutput(door) << DoorStderr(door);
    SendToLine(door, "k");
    ASSERT_TRUE(WaitForLine(door, "the exit program speaks\r\n")) << LineOutput(door) << DoorStderr(door);
    SendToLine(door, "x");
    EXPECT_EQ(WaitDoorExit(door), 3);
    EXPECT_EQ(dir.Read("EXIT.KEY"), "x\n");
    EXPECT_EQ(dir.Read("EXIT.LINE"), "fd:5\n");
    EXPECT_EQ(DescriptorsIn(dir.Read("EXIT.FDS")), InheritedByEveryChild({0, 1, 2, 5}));
    EXPECT_TRUE(dir.Exists("EXIT.SAME"));
}

TEST(BbsPackage, SynchronetSocketIoDoor32TheExitProgramTalksOnTheLine) {
    // KDOOR32: comm type 2 and the socket's number (26 there, 5 here).
    SynchronetSocketCall dir("DOOR32.SYS", WithLine(RealDropFile("synchronet-3.22a/KDOOR32/DOOR32.SYS"), 2, "5"));
    DoorProcess door = StartDoor(dir.Options());
    ExpectTheExitProgramOnTheLine(door, dir);
    EXPECT_NE(dir.Read("Varnix.LOG").find("caller Jane Doe refused by the deny list"), std::string::npos);
}

TEST(BbsPackage, SynchronetSocketIoWithAComOneDropFileNeedsTheSocketNamed) {
    struct Case {
        const char* File;
        const char* Caller;
    } cases[] = {
        {"synchronet-3.22a/KDOORSYS/DOOR.SYS", "Jane Doe"},
        {"synchronet-3.22a/KDSYSH/DOOR.SYS", "Bad Guy"},
        {"synchronet-3.22a/KDORINFO/DORINFO2.DEF", "Good Caller"},
        {"synchronet-3.22a/KCHAIN/CHAIN.TXT", "Good Caller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string name = std::string(c.File).substr(std::string(c.File).rfind('/') + 1);
        {
            // COM1 on a device that cannot be opened: the report names the
            // socket and the setting, and the call ends without touching it.
            SynchronetSocketCall dir(name, RealDropFile(c.File));
            DoorRunOptions options = dir.Options();
            options.Env = {{"VARNIX_COM1", dir / "ttyS0"}};
            DoorProcess door = StartDoor(options);
            EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
            const std::string log = dir.Read("Varnix.LOG");
            EXPECT_NE(log.find("error 53 in section 0: cannot open " + (dir / "ttyS0") +
                               " for COM1: No such file or directory (descriptor 5 is an inherited socket: "
                               "VARNIX_COM1=fd:5 would use it)"),
                      std::string::npos)
                << log;
            EXPECT_EQ(LineOutput(door), "");
            EXPECT_FALSE(dir.Exists("EXIT.LINE"));
        }
        // VARNIX_COM1=fd:%H on the command line: the call runs to its end.
        SynchronetSocketCall dir(name, RealDropFile(c.File));
        DoorRunOptions options = dir.Options();
        options.Env = {{"VARNIX_COM1", "fd:5"}};
        DoorProcess door = StartDoor(options);
        ExpectTheExitProgramOnTheLine(door, dir);
        EXPECT_NE(dir.Read("Varnix.LOG").find(std::string("caller ") + c.Caller + " refused by the deny list"),
                  std::string::npos);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(BbsPackage, SynchronetSocketIoDoorSysFallsBackToTheSerialPortAndNamesTheSocket) {
    // No setting: COM1 is /dev/ttyS0, which the BBS's user may not open.
    SynchronetSocketCall dir("DOOR.SYS", RealDropFile("synchronet-3.22a/KDOORSYS/DOOR.SYS"));
    DoorRunOptions options = dir.Options();
    FixtureDir programs;
    if (getuid() == 0) {
        ASSERT_EQ(chmod(dir.Path.c_str(), 0777), 0);
        std::string why;
        options.Program = CopyRunnableBy(65534, VARNIX_BINARY, programs.Path, why);
        if (options.Program.empty()) GTEST_SKIP() << "cannot run the door as nobody: " << why;
        options.Uid = 65534;
    } else {
        int fd = open("/dev/ttyS0", O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
            GTEST_SKIP() << "this user may open /dev/ttyS0";
        }
    }
    DoorProcess door = StartDoor(options);
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    const std::string log = dir.Read("Varnix.LOG");
    EXPECT_NE(log.find(" in section 0: cannot open /dev/ttyS0 for COM1: "), std::string::npos) << log;
    EXPECT_NE(log.find("(descriptor 5 is an inherited socket: VARNIX_COM1=fd:5 would use it)"), std::string::npos)
        << log;
    EXPECT_EQ(LineOutput(door), "");
}

TEST(BbsPackage, AStandardIoLineThatLeadsNowhereNamesTheInheritedSocket) {
    // A DOOR32.SYS written for standard I/O (comm type 0, handle -1) on a
    // socket door: the line is /dev/null, and the report names the socket.
    SynchronetSocketCall dir("DOOR32.SYS", RealDropFile("synchronet-3.22a/SDOOR32/DOOR32.SYS"));
    DoorProcess door = StartDoor(dir.Options());
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    const std::string log = dir.Read("Varnix.LOG");
    EXPECT_NE(log.find("error 52 in section 0: the line for COM1 is standard input and output, and standard input "
                       "is /dev/null (a device that is no terminal) (descriptor 5 is an inherited socket: "
                       "VARNIX_COM1=fd:5 would use it)"),
              std::string::npos)
        << log;
    EXPECT_EQ(LineOutput(door), "");
}

TEST(BbsPackage, TheExampleSocketLauncherRunsEveryDropFileType) {
    // examples/varnix-socket-door fd:%H %f, as SCFG's command line gives it.
    for (const char* file : {"synchronet-3.22a/KDOOR32/DOOR32.SYS", "synchronet-3.22a/KDOORSYS/DOOR.SYS",
                             "synchronet-3.22a/KDORINFO/DORINFO2.DEF", "synchronet-3.22a/KCHAIN/CHAIN.TXT"}) {
        SCOPED_TRACE(file);
        const std::string name = std::string(file).substr(std::string(file).rfind('/') + 1);
        std::string bytes = RealDropFile(file);
        if (name == "DOOR32.SYS") bytes = WithLine(bytes, 2, "-1");  // the launcher's line wins over the handle
        SynchronetSocketCall dir(name, bytes);
        DoorRunOptions options = dir.Options();
        options.Program = VARNIX_SOURCE_DIR "/examples/varnix-socket-door";
        options.Args = {"fd:5", dir.DropPath};
        options.WorkDir.clear();
        options.Env = {{"VARNIX", VARNIX_BINARY}, {"VARNIX_GATE", dir.Path}};
        DoorProcess door = StartDoor(options);
        ExpectTheExitProgramOnTheLine(door, dir);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(BbsPackage, TheExitProgramKeepsAStandardIoThatLeadsSomewhere) {
    // Standard output a file the BBS reads (a log): it stays the exit
    // program's, and the line is named to it all the same.
    SynchronetSocketCall dir("DOOR32.SYS", WithLine(RealDropFile("synchronet-3.22a/KDOOR32/DOOR32.SYS"), 2, "5"));
    WriteTalkingExitProgram(dir);
    DoorRunOptions options = dir.Options();
    options.CaptureStdout = true;
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n")) << LineOutput(door) << DoorStderr(door);
    SendToLine(door, "k");
    EXPECT_EQ(WaitDoorExit(door), 3);
    EXPECT_EQ(dir.Read("EXIT.LINE"), "fd:5\n");
    EXPECT_TRUE(WaitForLine(door, "the exit program speaks\r\n", 2000)) << LineOutput(door);
}

TEST(BbsPackage, SynchronetsFileNameForAGapOrSfDoorsTypeIsReportedAsGiven) {
    // GAP (original) and SFDOORS.DAT with %f: Synchronet passes XTRN.DAT.
    SynchronetSocketCall dir("XTRN.DAT", "");
    DoorRunOptions options = dir.Options();
    options.LineOnSocket = false;
    options.LineOnStdio = true;
    DoorProcess door = StartDoor(options);
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    EXPECT_NE(dir.Read("Varnix.LOG").find("drop file " + dir.DropPath + " not found or not recognised"),
              std::string::npos)
        << dir.Read("Varnix.LOG");
    // The same call with %NDOOR.SYS on the command line reads the file; the
    // exit program has the door's own terminal.
    SynchronetSocketCall named("DOOR.SYS", RealDropFile("synchronet-3.22a/SGAP31N/DOOR.SYS"));
    DoorRunOptions namedOptions = named.Options();
    namedOptions.LineOnSocket = false;
    namedOptions.LineOnStdio = true;
    DoorProcess namedDoor = StartDoor(namedOptions);
    ASSERT_TRUE(WaitForLine(namedDoor, "Press a key to continue\r\n")) << LineOutput(namedDoor);
    EXPECT_NE(LineOutput(namedDoor).find("Sorry Bad, you may NOT access this door."), std::string::npos);
    SendToLine(namedDoor, "k");
    ASSERT_TRUE(WaitForLine(namedDoor, "the exit program speaks")) << LineOutput(namedDoor);
    SendToLine(namedDoor, "x");
    EXPECT_EQ(WaitDoorExit(namedDoor), 3);
    EXPECT_EQ(named.Read("EXIT.KEY"), "x\n");
    EXPECT_EQ(named.Read("EXIT.LINE"), "\n");
}

/// BBSDEV.DRP 1.0 for alias on comm type and parameter, deadline on line 11.
std::string BbsDevDrp(const std::string& commType, const std::string& parameter, const std::string& alias,
                      const std::string& deadline, const std::string& version = "1.0") {
    return version + "\r\n" + commType + "\r\n" + parameter + "\r\n" + alias +
           "\r\n550e8400-e29b-41d4-a716-446655440000\r\n80\r\n25\r\nY\r\nN\r\n1.332\r\n" + deadline +
           "\r\nIBM437\r\nen-US\r\nTest BBS 1.0\r\nTest Board\r\nThe Sysop\r\n90\r\n3\r\nY\r\n";
}

TEST(BbsPackage, ABbsDevDrpNamedInBbsDevDrpRunsASocketCallToItsEnd) {
    // The command line names no drop file: "VARNIX1.CFG /".
    SynchronetSocketCall dir("call.drp", BbsDevDrp("socket", "5", "Jane Doe", "2099-12-31T23:59:00Z"));
    DoorRunOptions options = dir.Options();
    options.Args = {"VARNIX1.CFG", "/"};
    options.Env = {{"BBSDEV_DRP", dir.DropPath}};
    DoorProcess door = StartDoor(options);
    ExpectTheExitProgramOnTheLine(door, dir);
    EXPECT_NE(dir.Read("Varnix.LOG").find("node 3 caller Jane Doe refused by the deny list"), std::string::npos)
        << dir.Read("Varnix.LOG");
}

TEST(BbsPackage, ABbsDevDrpByItsNameOnTheCommandLine) {
    struct Case {
        const char* What;
        std::string Bytes;
        std::vector<std::pair<std::string, std::string>> Env;
        int Exit;
        std::string Seen, Logged;
    } cases[] = {
        {"a deadline passed ends the call as the time limit does",
         BbsDevDrp("socket", "5", "Bob Brown", "2001-01-01T00:00:00Z"), {}, NotAdmittedExit,
         "**** Time Limit Exceeded. Call Back Tomorrow ****", "call ended: time limit"},
        {"a new major version is refused", BbsDevDrp("socket", "5", "Bob Brown", "", "2.0"), {}, NotAdmittedExit, "",
         "bbsdev.drp line 1 holds version \"2.0\": only version 1.x is read"},
        {"a deadline that does not parse is refused", BbsDevDrp("socket", "5", "Bob Brown", "soon"), {},
         NotAdmittedExit, "", "bbsdev.drp line 11 holds no deadline of the form 2026-12-26T20:00:00Z: \"soon\""},
        {"the moderator by the alias and the user key", BbsDevDrp("socket", "5", "The Sysop", ""),
         {{"VARNIX_MODERATOR_USER", "550e8400-e29b-41d4-a716-446655440000"}}, -1, "Your selection: ", ""},
        {"the moderator's alias with another key is a caller", BbsDevDrp("socket", "5", "The Sysop", ""),
         {{"VARNIX_MODERATOR_USER", "another-key"}}, AdmittedExit, "enjoy the game.",
         "has the moderator's name, but user number 550e8400-e29b-41d4-a716-446655440000, not another-key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        SynchronetSocketCall dir("bbsdev.drp", c.Bytes);
        DoorRunOptions options = dir.Options();
        options.Env = c.Env;
        DoorProcess door = StartDoor(options);
        if (c.Exit < 0) {
            EXPECT_TRUE(WaitForLine(door, c.Seen)) << LineOutput(door) << DoorStderr(door);
            HangUpLine(door);
            WaitDoorExit(door);
        } else {
            EXPECT_EQ(WaitDoorExit(door, 60000), c.Exit) << LineOutput(door);
            EXPECT_NE(LineOutput(door).find(c.Seen), std::string::npos) << LineOutput(door);
        }
        EXPECT_NE(dir.Read("Varnix.LOG").find(c.Logged), std::string::npos) << dir.Read("Varnix.LOG");
        EXPECT_FALSE(dir.Exists("EXIT.LINE"));
    }
}

TEST(BbsPackage, IcyBoardsPcBoardSysWithItsBinaryPortByte) {
    // Laid out as IcyBoard writes it; the comm port at byte 126 is the byte 1.
    std::string bytes(145, '\0');
    bytes.replace(0, 13, "-1 0 0 0 -1YU");
    bytes.replace(84, 25, "JOHN SMITH               ");
    bytes[109] = 45;
    bytes[125] = '\x01';
    PackageCall dir("PCBOARD.SYS", bytes);
    DoorRunOptions options = dir.Options();
    options.LineOnStdio = true;
    DoorProcess door = StartDoor(options);
    ExpectRefusedToTheEnd(door, dir);
}

TEST(BbsPackage, AnAdmissionStaysAnAdmissionWhenTheBbsHangsUpAsTheDoorLeaves) {
    // The BBS's SIGHUP comes the moment the door closes the connection,
    // while the door still winds down; each call must end with 0.
    for (int call = 1; call <= 5; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        ConnectBackServer server;
        ASSERT_GT(server.Port, 0);
        PackageCall dir("door.sys", DoorSys("Bob Brown"));
        DoorRunOptions options = dir.Options();
        options.CallerLine = false;
        options.Env = {{"VARNIX_COM1", server.Address()}};
        DoorProcess door = StartDoor(options);
        ASSERT_TRUE(server.Accept(door));
        EXPECT_EQ(WaitDoorExit(door), 0);
        EXPECT_NE(LineOutput(door).find("You weren't on the list Bob, enjoy the game."), std::string::npos);
        EXPECT_NE(dir.Read("Varnix.LOG").find("caller Bob Brown admitted by the deny list"), std::string::npos);
    }
}

TEST(BbsPackage, TheSysopsPortSettingWinsOverTheDoor32PlaceholderHandle) {
    // ENiGMA½'s `io: socket` DOOR32.SYS: comm type 2, handle -1, node 1;
    // the launcher names the line to connect back to.
    for (const char* setting : {"VARNIX_COM1", "VARNIX_LINE"}) {
        SCOPED_TRACE(setting);
        ConnectBackServer server;
        ASSERT_GT(server.Port, 0);
        PackageCall dir("door32.sys", Door32("2", "-1"));
        DoorRunOptions options = dir.Options();
        options.CallerLine = false;
        options.Env = {{setting, server.Address()}};
        DoorProcess door = StartDoor(options);
        ASSERT_TRUE(server.Accept(door)) << "the door never connected";
        ExpectRefusedToTheEnd(door, dir);
    }
}

TEST(BbsPackage, ADropFileIsKnownByItsNameInADirectoryOfAnyName) {
    // ENiGMA½ keeps a node's drop files in a directory called "transfers".
    struct Case {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"transfers/door32.sys", Door32("0", "0")},
        {"transfers/DOOR.SYS", DoorSys("John Smith")},
        {"SF/sfx/callinf/door.sys", DoorSys("John Smith")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PackageCall dir(c.Name, c.Bytes);
        DoorRunOptions options = dir.Options();
        options.LineOnStdio = true;
        DoorProcess door = StartDoor(options);
        ExpectRefusedToTheEnd(door, dir);
    }
}

/// A caller on the door's own terminal, with the drop file dropName (the
/// moderator is Jane Doe, the list in mode holds listed): refused (and the
/// exit program run) or admitted as refused says, never the moderator.
void ExpectListedByEitherName(const std::string& dropName, const std::string& dropBytes, const std::string& mode,
                              const std::vector<std::string>& listed, bool refused) {
    CallFixture dir;
    dir.WriteConfig("Jane Doe", mode);
    dir.WriteList(listed);
    dir.WriteExitProgram();
    dir.Write(dropName, dropBytes);
    DoorRunOptions options = dir.CallOptions();
    options.Args = {"VARNIX1.CFG", "/" + dropName};
    options.LineOnStdio = true;
    options.NameTheLine = false;
    DoorProcess door = StartDoor(options);
    if (refused) {
        ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n")) << LineOutput(door);
        SendToLine(door, "k");
    }
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_EQ(dir.Exists("EXIT.RAN"), refused);
    EXPECT_EQ(LineOutput(door).find(", enjoy the game.") != std::string::npos, !refused);
    EXPECT_EQ(LineOutput(door).find("Your selection: "), std::string::npos);
}

TEST(BbsPackage, AnAliasInDoorSysOrChainTxtIsRefusedByADenyListButNeverAWayIn) {
    const std::string chainHead = "1\n", chainTail =
        "\n\n33\nM\n0.00\n12/21/26\n80\n25\n255\n0\n0\n1\n1\n    2700.00\n/g\n/d\nx.log\n38400\n1\n"
        "Test BBS\nJane Doe\n0\n120\n0\n0\n0\n0\n8N1\n38400\n";
    auto chain = [&](const std::string& name, const std::string& alias) {
        return chainHead + alias + "\n" + name + chainTail;
    };
    struct Case {
        const char* What;
        std::string DropName, DropBytes, Mode;
        std::vector<std::string> Listed;
        bool Refused;
    } cases[] = {
        {"DOOR.SYS, deny list, the alias listed", "DOOR.SYS", DoorSys52("John Smith", "JOHNNY BAD"), "1",
         {"Johnny Bad"}, true},
        {"DOOR.SYS, deny list, neither listed", "DOOR.SYS", DoorSys52("John Smith", "Johnny Bad"), "1",
         {"Someone Else"}, false},
        {"DOOR.SYS, allow list, only the alias listed", "DOOR.SYS", DoorSys52("John Smith", "Johnny Bad"), "2",
         {"Johnny Bad"}, true},
        {"DOOR.SYS, allow list, the real name listed", "DOOR.SYS", DoorSys52("John Smith", "Johnny Bad"), "2",
         {"John Smith"}, false},
        {"DOOR.SYS, the moderator's name as the alias", "DOOR.SYS", DoorSys52("John Smith", "Jane Doe"), "1",
         {"Someone Else"}, false},
        {"CHAIN.TXT, deny list, the alias listed", "CHAIN.TXT", chain("John Smith", "JOHNNY BAD"), "1",
         {"Johnny Bad"}, true},
        {"CHAIN.TXT, allow list, only the alias listed", "CHAIN.TXT", chain("John Smith", "Johnny Bad"), "2",
         {"Johnny Bad"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ExpectListedByEitherName(c.DropName, c.DropBytes, c.Mode, c.Listed, c.Refused);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(BbsPackage, ADoor32HandleIsRefusedByADenyListButNeverAWayIn) {
    struct Case {
        const char* What;
        std::string Mode;
        std::vector<std::string> Listed;
        std::string Name, Alias;
        bool Refused;
    } cases[] = {
        {"deny list, the handle listed", "1", {"Johnny Bad"}, "John Smith", "JOHNNY BAD", true},
        {"deny list, neither listed", "1", {"Someone Else"}, "John Smith", "Johnny Bad", false},
        {"allow list, only the handle listed", "2", {"Johnny Bad"}, "John Smith", "Johnny Bad", true},
        {"allow list, the real name listed", "2", {"John Smith"}, "John Smith", "Johnny Bad", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ExpectListedByEitherName("DOOR32.SYS", Door32("0", "0", c.Name, c.Alias), c.Mode, c.Listed, c.Refused);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(BbsPackage, TheModeratorIsKnownByTheRealNameAlone) {
    CallFixture dir;
    dir.WriteConfig("Jane Doe");
    dir.Write("DOOR32.SYS", Door32("0", "0", "Bob Brown", "Jane Doe"));
    DoorRunOptions options = dir.CallOptions();
    options.Args = {"VARNIX1.CFG", "/DOOR32.SYS"};
    options.LineOnStdio = true;
    options.NameTheLine = false;
    DoorProcess door = StartDoor(options);
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_EQ(LineOutput(door).find("Your selection: "), std::string::npos);
    EXPECT_NE(LineOutput(door).find("You weren't on the list Bob, enjoy the game."), std::string::npos);
}

TEST(BbsPackage, ADoor32ThatNamesNoUsableLineIsReportedAndEndsTheCall) {
    struct Case {
        const char* What;
        std::string Bytes;
        int Exit;
        bool Logged;  ///< the line-open failure's line in Varnix.ERR
        std::string Report;
    } cases[] = {
        {"a handle that is no number", Door32("2", "five"), NotAdmittedExit, false,
         "line 2 holds no descriptor number: \"five\""},
        {"comm type 7", Door32("7", "5"), NotAdmittedExit, false, "line 1 holds no comm type 0 to 4: \"7\""},
        {"ten lines", Door32("2", "5").substr(0, Door32("2", "5").rfind("1\n")), ShortDropFileExit, false,
         "ends at line 10; line 11 is missing"},
        {"a handle that is a regular file", Door32("2", "2"), NotAdmittedExit, true, "is a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteConfig();
        dir.Write("DOOR32.SYS", c.Bytes);
        DoorRunOptions options = dir.CallOptions();
        options.Args = {"VARNIX1.CFG", "/DOOR32.SYS"};
        options.NameTheLine = false;
        options.SysopTerminal = true;  // the report is for the sysop
        DoorProcess door = StartDoor(options);  // standard error, descriptor 2, is a regular file here
        EXPECT_EQ(WaitDoorExit(door), c.Exit);
        EXPECT_EQ(dir.Read("Varnix.ERR").find("Varnix ERROR  52  AT LINE  0") != std::string::npos, c.Logged);
        EXPECT_NE(SysopText(door).find(c.Report), std::string::npos) << SysopText(door);
        EXPECT_EQ(LineOutput(door), "");
    }
}

}  // namespace

namespace {

/// A real telnet client (inetutils telnet in tmux) connected to a socket that
/// the door inherits, as a BBS package that hands over the raw connection.
struct TelnetClientCall {
    TmuxSession Client;
    DoorProcess Door;
    bool Started = false;

    TelnetClientCall(const CallFixture& dir, const std::string& door32) {
        int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(server, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(server, 1) != 0) return;
        getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
        dir.Write("DOOR32.SYS", door32);
        if (!StartTmux(Client, "telnet 127.0.0.1 " + std::to_string(ntohs(address.sin_port)), dir.Path)) return;
        int connection = accept(server, nullptr, nullptr);
        close(server);
        if (connection < 0) return;
        DoorRunOptions options;
        options.Args = {"VARNIX1.CFG", "/DOOR32.SYS"};
        options.WorkDir = dir.Path;
        options.CallerLine = false;
        options.InheritSocket = connection;
        options.FakeTime = "+0 x10";  // the pauses pass quickly; the client runs in real time
        options.Env = {{"VARNIX_TELNET", "1"}};
        Door = StartDoor(options);
        close(connection);
        Started = true;
    }
};

bool TelnetClientAvailable() { return TmuxAvailable() && access("/usr/bin/telnet", X_OK) == 0; }

}  // namespace

TEST(BbsPackage, ARealTelnetClientIsRefusedWithOneKeyPress) {
    if (!TelnetClientAvailable()) GTEST_SKIP() << "tmux or telnet is not installed";
    CallFixture dir;
    dir.WriteRefusedCaller();
    TelnetClientCall call(dir, Door32("2", "5"));
    ASSERT_TRUE(call.Started);
    WaitForPaneText(call.Client, "Press a key to continue");
    SendTmuxKeys(call.Client, {"k"});  // character mode: sent at once, no Enter needed
    EXPECT_EQ(WaitDoorExit(call.Door), 0);
    EXPECT_TRUE(dir.Exists("EXIT.RAN"));
}

TEST(BbsPackage, ANameTypedInARealTelnetClientIsStoredWithoutTheProtocol) {
    if (!TelnetClientAvailable()) GTEST_SKIP() << "tmux or telnet is not installed";
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({});
    TelnetClientCall call(dir, Door32("2", "5", "Jane Doe", "Jane"));
    ASSERT_TRUE(call.Started);
    WaitForPaneText(call.Client, "Your selection:");
    SendTmuxKeys(call.Client, {"1"});
    WaitForPaneText(call.Client, "Name to add:");
    SendTmuxKeys(call.Client, {"Bob Brown", "Enter"});
    WaitForPaneText(call.Client, "has been added");
    SendTmuxKeys(call.Client, {"e"});
    EXPECT_EQ(WaitDoorExit(call.Door), 0);
    EXPECT_EQ(ListRecords(dir.Read("NAMES.LST")), std::vector<std::string>{ListRecord("Bob Brown")});
}

}  // namespace varnix
