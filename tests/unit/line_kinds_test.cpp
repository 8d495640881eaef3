// The ways today's BBS packages hand over the caller's line: COM1 on a
// pseudo-terminal with no setting, the line DOOR32.SYS names, a port to
// connect back to, a raw telnet socket; and bytes taken in blocks.
#include "line/serial_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/fixture_dir.h"
#include "tests/support/pty_pair.h"

namespace varnix {

namespace {

// Every variable these tests set is listed here, so that neither the user's environment nor an
// earlier test can decide a line's name.
const char* const Settings[] = {"VARNIX_COM1", "VARNIX_COM2", "VARNIX_COM3", "VARNIX_LINE", "VARNIX_TELNET"};

void ClearSettings() {
    for (const char* name : Settings) unsetenv(name);
    // The named line is state of the process, not of the environment, so unsetting the variables
    // would leave it in force.
    SerialNameLine("");
}

/// What a child with this standard input and output names port's line.
std::string LineNameWith(int in, int out, int port) {
    // The answer depends on descriptors 0 and 1, so it is worked out in a forked child;
    // redirecting them in the test process would cut off the test's own output. The name returns
    // through a pipe because the child's standard output is the terminal or socket under test.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        ClearSettings();
        std::string name = SerialLineName(port);
        // _exit skips the exit handlers and stdio buffers copied from the parent, which could
        // otherwise print pending test output a second time.
        _exit(write(pipeEnds[1], name.data(), name.size()) == ssize_t(name.size()) ? 0 : 1);
    }
    // The parent's copy of the write end has to go before the read: while it is open, a child that
    // dies without writing would leave the read waiting forever.
    close(pipeEnds[1]);
    char buffer[256];
    ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    close(pipeEnds[0]);
    waitpid(pid, nullptr, 0);
    return got > 0 ? std::string(buffer, size_t(got)) : std::string();
}

TEST(DefaultLine, IsStandardIoWhenBothAreOneTerminalElseTheSerialPort) {
    PtyPair first, second;
    ASSERT_TRUE(OpenPtyPair(first));
    ASSERT_TRUE(OpenPtyPair(second));
    int a = open(first.SlavePath.c_str(), O_RDWR | O_NOCTTY);
    int b = open(second.SlavePath.c_str(), O_RDWR | O_NOCTTY);
    int again = open(first.SlavePath.c_str(), O_RDWR | O_NOCTTY);  // the same terminal, another open
    int null = open("/dev/null", O_RDWR);
    int ends[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
    EXPECT_EQ("stdio", LineNameWith(a, a, 1));
    EXPECT_EQ("stdio", LineNameWith(a, again, 3));
    // Without a shared terminal the name falls back to the serial device numbered one below the
    // port: port 1 gives ttyS0 and port 7 gives ttyS6.
    EXPECT_EQ("/dev/ttyS0", LineNameWith(a, b, 1));       // two terminals
    EXPECT_EQ("/dev/ttyS1", LineNameWith(a, null, 2));    // output elsewhere
    EXPECT_EQ("/dev/ttyS0", LineNameWith(null, null, 1));
    EXPECT_EQ("/dev/ttyS6", LineNameWith(ends[0], ends[0], 7));  // a socket is no terminal
    for (int fd : {a, b, again, null, ends[0], ends[1]}) close(fd);
}

TEST(Door32Line, ComesFromTheCommTypeAndHandleUnlessVarnixLineOrThePortsSettingIsSet) {
    ClearSettings();
    int ends[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
    PtyPair pty;
    ASSERT_TRUE(OpenPtyPair(pty));
    int terminal = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY);
    // Yields a descriptor number known not to be open. This comes after the other opens, because
    // the next open would be given the lowest free number and could bring this one back to life.
    int closed = dup(ends[0]);
    close(closed);
    const std::string socketFd = std::to_string(ends[1]), terminalFd = std::to_string(terminal);
    // The rows rank the sources: VARNIX_LINE first, then the setting of the call's own port, then
    // the comm type with its handle, and stdio when the handle is of no use. Handle is a long so
    // that 99999999999 arrives whole on 64-bit Linux and is turned down, not cut to an int that
    // might look valid.
    struct Case {
        const char* What;
        int CommType;
        long Handle;
        const char* Line;    ///< VARNIX_LINE, nullptr unset
        const char* Telnet;  ///< VARNIX_TELNET, nullptr unset
        std::string Expected;
        const char* Com = nullptr;  ///< VARNIX_COM3, the call's port, nullptr unset
        const char* Other = nullptr;  ///< VARNIX_COM1, another port's, nullptr unset
    } cases[] = {
        {"local, an open handle", 0, ends[1], nullptr, nullptr, "stdio"},
        {"local, handle 9", 0, 9, nullptr, nullptr, "stdio"},
        {"telnet, the socket", 2, ends[1], nullptr, nullptr, "fd:" + socketFd},
        {"rlogin, the socket", 3, ends[1], nullptr, nullptr, "fd:" + socketFd},
        {"websocket, the socket", 4, ends[1], nullptr, nullptr, "fd:" + socketFd},
        {"serial, a terminal", 1, terminal, nullptr, nullptr, "fd:" + terminalFd},
        {"telnet, handle -1", 2, -1, nullptr, nullptr, "stdio"},
        {"telnet, a handle not open", 2, closed, nullptr, nullptr, "stdio"},
        {"telnet, a handle past any descriptor", 2, 99999999999L, nullptr, nullptr, "stdio"},
        {"telnet mode on the socket", 2, ends[1], nullptr, "1", "fd:" + socketFd + ",telnet"},
        {"telnet mode is for sockets only", 1, terminal, nullptr, "1", "fd:" + terminalFd},
        {"telnet mode needs 1", 2, ends[1], nullptr, "yes", "fd:" + socketFd},
        {"VARNIX_LINE wins", 2, ends[1], "tcp:127.0.0.1:7000,telnet", "1", "tcp:127.0.0.1:7000,telnet"},
        {"VARNIX_LINE wins over local", 0, 0, "/dev/ttyUSB0", nullptr, "/dev/ttyUSB0"},
        {"an empty VARNIX_LINE is unset", 2, -1, "", nullptr, "stdio"},
        {"the port's setting wins over handle -1", 2, -1, nullptr, nullptr, "tcp:127.0.0.1:7000",
         "tcp:127.0.0.1:7000"},
        {"the port's setting wins over the socket", 2, ends[1], nullptr, "1", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"the port's setting wins over local", 0, 0, nullptr, nullptr, "unix:/run/bbs.sock", "unix:/run/bbs.sock"},
        {"VARNIX_LINE wins over the port's setting", 2, -1, "fd:7", nullptr, "fd:7", "tcp:127.0.0.1:7000"},
        {"an empty port setting is unset", 2, ends[1], nullptr, nullptr, "fd:" + socketFd, ""},
        {"another port's setting does not count", 2, -1, nullptr, nullptr, "stdio", nullptr, "/dev/ttyUSB0"},
    };
    for (const Case& c : cases) {
        ClearSettings();
        // A null pointer leaves the variable unset, while "" sets it to an empty value; the rows
        // expect both to count as no setting.
        if (c.Line != nullptr) setenv("VARNIX_LINE", c.Line, 1);
        if (c.Telnet != nullptr) setenv("VARNIX_TELNET", c.Telnet, 1);
        if (c.Com != nullptr) setenv("VARNIX_COM3", c.Com, 1);
        if (c.Other != nullptr) setenv("VARNIX_COM1", c.Other, 1);
        // The port passed is 3, which is why VARNIX_COM3 decides and VARNIX_COM1 must be ignored.
        EXPECT_EQ(c.Expected, Door32LineName(c.CommType, c.Handle, 3)) << c.What;
    }
    ClearSettings();
    for (int fd : {ends[0], ends[1], terminal}) close(fd);
}

TEST(Door32Line, ANamedLineServesEveryPortUntilItIsForgotten) {
    ClearSettings();
    // This setting would decide port 1 by itself, so it shows both that the named line outranks it
    // and that it counts again once the name is forgotten.
    setenv("VARNIX_COM1", "/dev/pts/9", 1);
    SerialNameLine("fd:7");
    EXPECT_EQ("fd:7", SerialLineName(1));
    EXPECT_EQ("fd:7", SerialLineName(12));
    EXPECT_EQ("", SerialLineName(0));  // a local call stays local
    SerialNameLine("stdio");
    EXPECT_TRUE(SerialLineIsStandardIo(3));
    SerialNameLine("");
    EXPECT_EQ("/dev/pts/9", SerialLineName(1));
    ClearSettings();
}

/// Reads count bytes from the line as the door does; what came within 5 s.
std::string ReceiveFromLine(size_t count) {
    std::string received;
    // Only idle rounds count towards the limit: 250 waits of 20 ms make 5 s. A line that has hung
    // up makes poll return at once, so the rounds then run out sooner.
    for (int waits = 0; received.size() < count && waits < 250;) {
        // Asked before polling, because bytes already moved into the door's own buffer no longer
        // make the descriptor readable.
        if (SerialDataWaiting()) {
            received.push_back(char(SerialReadChar()));
            continue;
        }
        pollfd line{SerialDescriptor(), POLLIN, 0};
        poll(&line, 1, 20);
        ++waits;
    }
    return received;
}

/// Reads from fd until count bytes have come or 5 s have passed.
std::string ReadSome(int fd, size_t count) {
    std::string got;
    char buffer[4096];
    while (got.size() < count) {
        pollfd ready{fd, POLLIN, 0};
        // The 5 s start afresh for each read, so data that trickles in can take longer in total.
        if (poll(&ready, 1, 5000) <= 0) break;
        // Asking for no more than is still missing leaves later bytes in the kernel for the next
        // call.
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    return got;
}

/// A TCP listener on 127.0.0.1 at a port of the kernel's choice.
int ListenOnLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 1) != 0) return -1;
    // The port in the address was zero for bind, so the number the kernel picked has to be asked
    // for afterwards.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

TEST(ConnectBackLine, TcpAndUnixLinesCarryTheCallAndCloseWithIt) {
    FixtureDir dir;
    int port = 0;
    int tcp = ListenOnLoopback(port);
    ASSERT_GE(tcp, 0);
    int unixListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = dir / "node1.sock";
    // copy adds no terminator; the path ends properly because the address was zeroed first.
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(0, bind(unixListener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(unixListener, 1));
    const std::pair<std::string, int> lines[] = {
        {"tcp:127.0.0.1:" + std::to_string(port), tcp},
        {"tcp:localhost:" + std::to_string(port), tcp},
        {"unix:" + path, unixListener},
    };
    for (const auto& [line, listener] : lines) {
        SCOPED_TRACE(line);
        ClearSettings();
        setenv("VARNIX_COM1", line.c_str(), 1);
        // The door connects before the test accepts, all in one thread. This works because the
        // kernel completes the connection into the listener's backlog.
        ASSERT_EQ(0, SerialOpen(1, 2)) << SerialLastError();
        SerialSetCarrierWatch(1);
        int caller = accept(listener, nullptr, nullptr);
        ASSERT_GE(caller, 0);
        // FFh must arrive as one byte here; it is doubled only on a line in telnet mode.
        SerialSendString("hello\xff");
        EXPECT_EQ("hello\xff", ReadSome(caller, 6));
        ASSERT_EQ(3, write(caller, "abc", 3));
        EXPECT_EQ("abc", ReceiveFromLine(3));
        EXPECT_EQ(0, SerialCarrierLost());
        SerialClose();
        EXPECT_EQ("", ReadSome(caller, 1));  // the door's connection is closed with the line
        close(caller);
    }
    // The port number stays in the line's name but has no listener left, so the next open is
    // refused.
    close(tcp);  // now nobody listens on the port
    ClearSettings();
    setenv("VARNIX_COM1", lines[0].first.c_str(), 1);
    EXPECT_EQ(53, SerialOpen(1, 2));
    EXPECT_EQ("cannot connect to " + lines[0].first + " for COM1: Connection refused", SerialLastError());
    close(unixListener);
    ClearSettings();
}

/// A socket pair whose second end is port 1's line in telnet mode.
class TelnetLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        // Ends[0] plays the caller and Ends[1] is handed to the door by number, so no listener or
        // connection is needed.
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends));
        setenv("VARNIX_COM1", ("fd:" + std::to_string(Ends[1]) + ",telnet").c_str(), 1);
        ASSERT_EQ(0, SerialOpen(1, 2)) << SerialLastError();
        SerialSetCarrierWatch(1);
    }
    void TearDown() override {
        // The line is closed before the descriptors under it, so that it does not go on using a
        // number that is already free.
        SerialClose();
        for (int fd : Ends) close(fd);
        ClearSettings();
    }
    // With -1 in both places, TearDown closes no real descriptor when SetUp fails before the pair
    // exists.
    int Ends[2] = {-1, -1};
};

TEST_F(TelnetLineTest, OffersCharacterModeAndKeepsTheProtocolOutOfTheCallersBytes) {
    // The door opens with IAC WILL ECHO and IAC WILL SUPPRESS-GO-AHEAD. Reading them here leaves
    // just the later replies for the next check.
    EXPECT_EQ("\xff\xfb\x01\xff\xfb\x03", ReadSome(Ends[0], 6));
    // What inetutils telnet answers and then sends for "Bob" and Enter.
    const std::string client = std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x18\xff\xfb\x1f", 12) +
                               std::string("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 9) + "Bob\r" + std::string(1, '\0');
    // Of these 26 bytes four are the caller's. The two DOs agree to the door's offers and get no
    // reply, the two WILLs are refused, the window size block (80 by 24) is dropped, and the NUL
    // after CR belongs to telnet's form of a bare CR.
    ASSERT_EQ(ssize_t(client.size()), write(Ends[0], client.data(), client.size()));
    EXPECT_EQ("Bob\r", ReceiveFromLine(4));
    EXPECT_EQ(0, SerialDataWaiting());
    EXPECT_EQ("\xff\xfe\x18\xff\xfe\x1f", ReadSome(Ends[0], 6));  // DONT TTYPE, DONT NAWS
    // A data byte FFh would read as the start of a command, so it goes out doubled: two bytes
    // become three.
    SerialSendString("\xff!");
    EXPECT_EQ("\xff\xff!", ReadSome(Ends[0], 3));
}

TEST_F(TelnetLineTest, FlushingInputDropsCommandsCutInTwoWithoutTakingTheirTail) {
    ReadSome(Ends[0], 6);
    ASSERT_EQ(4, write(Ends[0], "xy\xff\xfd", 4));  // IAC DO, its option still to come
    poll(nullptr, 0, 50);
    // The flush drops "xy" but has to remember that a DO is half read. Otherwise 18h, the option
    // that follows, would reach the door as a typed byte ahead of z.
    SerialFlushInput();
    ASSERT_EQ(2, write(Ends[0], "\x18z", 2));
    EXPECT_EQ("z", ReceiveFromLine(1));
}

TEST(BlockReads, OneReadTakesWhatTheKernelHoldsIntoTheDoorsBuffer) {
    ClearSettings();
    int ends[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
    setenv("VARNIX_COM1", ("fd:" + std::to_string(ends[1])).c_str(), 1);
    ASSERT_EQ(0, SerialOpen(1, 2)) << SerialLastError();
    std::string flood(SerialReceiveBufferSize + 1000, '\0');
    // A repeating alphabet makes a lost or misplaced byte show up in the comparison, which equal
    // bytes would hide.
    for (size_t i = 0; i < flood.size(); ++i) flood[i] = char('a' + i % 26);
    ASSERT_EQ(ssize_t(flood.size()), write(ends[0], flood.data(), flood.size()));
    // Asking whether data waits is what moves the block out of the kernel, so the count below is
    // taken after this call and before any character is read.
    ASSERT_EQ(1, SerialDataWaiting());
    int left = -1;
    ASSERT_EQ(0, ioctl(ends[1], FIONREAD, &left));
    EXPECT_EQ(1000, left);  // a whole buffer's worth in one go, the rest left to the kernel
    // Runs across the edge of the buffer: the last 1000 bytes need a second read and must follow
    // on in order.
    EXPECT_EQ(flood, ReceiveFromLine(flood.size()));
    SerialClose();
    for (int fd : ends) close(fd);
    ClearSettings();
}

}  // namespace

}  // namespace varnix
