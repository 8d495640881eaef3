// The caller's line through real pseudo-terminals, sockets and pipes: the test
// holds the far end, the door's side opens the line the way the door does
// (VARNIX_COM<N>), and what crosses it is compared byte for byte.
#include "line/serial_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "os/door_error.h"
#include "tests/support/door_process.h"
#include "tests/support/fixture_dir.h"
#include "tests/support/pty_pair.h"

namespace varnix {

namespace {

using Clock = std::chrono::steady_clock;

const char* const LineSettings[] = {"VARNIX_COM0", "VARNIX_COM1", "VARNIX_COM2", "VARNIX_COM3",
                                    "VARNIX_COM4", "VARNIX_COM5", "VARNIX_COM10", "VARNIX_COM-2"};

void ClearLineSettings() {
    for (const char* name : LineSettings) unsetenv(name);
}

// The 256 values, each once, take in the ones a cooked terminal would act on: 0x03 and 0x04, 0x0A
// and 0x0D, 0x11 and 0x13, 0x7F. The string also holds a zero byte, so its length has to come from
// size(), never from a C string.
std::string AllByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes.push_back(char(value));
    return bytes;
}

/// count bytes of a pattern that never repeats within 251 bytes, so that a
/// dropped or doubled stretch shows.
std::string Pattern(size_t count) {
    std::string bytes(count, '\0');
    // 7 is odd, so i * 7 alone walks through all 256 values and then starts again at byte 256. The
    // i / 251 term shifts each later stretch: byte 0 is 0, but byte 256 is (1792 + 1) % 256 = 1,
    // so a stretch lost at such a boundary still shows.
    for (size_t i = 0; i < count; ++i) bytes[i] = char((i * 7 + i / 251) % 256);
    return bytes;
}

/// Reads count bytes from the open line the way the door does, sleeping in
/// poll while nothing waits; gives what came within the time limit.
std::string ReceiveFromLine(size_t count, int timeoutMs = 5000) {
    std::string received;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received.size() < count) {
        // The wait has to be asked about before each read: a zero from SerialReadChar could just
        // as well be a zero byte that the caller sent.
        if (SerialDataWaiting()) {
            received.push_back(char(SerialReadChar()));
            continue;
        }
        // The limit is looked at only when nothing waits, so bytes that have already arrived are
        // still taken after the deadline. A result shorter than count means the time ran out.
        if (Clock::now() > deadline) break;
        pollfd line{SerialDescriptor(), POLLIN, 0};
        // After a hangup poll returns at once instead of sleeping its 20 ms. The extra 10 ms keeps
        // this loop from spinning until the deadline.
        if (poll(&line, 1, 20) > 0 && (line.revents & POLLHUP)) poll(nullptr, 0, 10);
    }
    return received;
}

/// Waits (bounded) for the line to report its carrier lost; gives the last answer.
int CarrierLostWithin(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (SerialCarrierLost() == 0 && Clock::now() < deadline) poll(nullptr, 0, 10);
    // Asked once more after the loop, so a loss that came in during the last sleep still counts.
    return SerialCarrierLost();
}

/// The termios flags the door relies on, as one comparable text.
std::string LineModeOf(const termios& settings) {
    // Field is a pointer to member that picks which of the termios flag words Bit belongs to, so
    // one loop can go through input, output, control and local flags alike.
    struct Flag {
        const char* Name;
        tcflag_t termios::*Field;
        tcflag_t Bit;
    };
    static const Flag Flags[] = {
        {"ICANON", &termios::c_lflag, ICANON}, {"ECHO", &termios::c_lflag, ECHO},
        {"ISIG", &termios::c_lflag, ISIG},     {"IEXTEN", &termios::c_lflag, IEXTEN},
        {"OPOST", &termios::c_oflag, OPOST},   {"ICRNL", &termios::c_iflag, ICRNL},
        {"INLCR", &termios::c_iflag, INLCR},   {"IGNCR", &termios::c_iflag, IGNCR},
        {"ISTRIP", &termios::c_iflag, ISTRIP}, {"IXON", &termios::c_iflag, IXON},
        {"IXOFF", &termios::c_iflag, IXOFF},   {"CRTSCTS", &termios::c_cflag, CRTSCTS},
        {"CLOCAL", &termios::c_cflag, CLOCAL}, {"HUPCL", &termios::c_cflag, HUPCL},
        {"CREAD", &termios::c_cflag, CREAD},
    };
    std::string text;
    for (const Flag& flag : Flags) text += std::string(flag.Name) + ((settings.*flag.Field & flag.Bit) ? "+ " : "- ");
    // The control characters are shown as numbers, since to_string takes the byte as an integer: a
    // VMIN of 1 reads "VMIN=1".
    return text + "VMIN=" + std::to_string(settings.c_cc[VMIN]) + " VTIME=" + std::to_string(settings.c_cc[VTIME]);
}

/// Every field of a termios, for "exactly as before" comparisons.
std::string AllOf(const termios& settings) {
    char text[128];
    // The text fits with room to spare: four flag words of at most 11 octal digits, two speeds of
    // at most 10 digits and 24 characters of labels come to 88.
    std::snprintf(text, sizeof text, "i=%o o=%o c=%o l=%o in=%u out=%u cc=", unsigned(settings.c_iflag),
                  unsigned(settings.c_oflag), unsigned(settings.c_cflag), unsigned(settings.c_lflag),
                  unsigned(cfgetispeed(&settings)), unsigned(cfgetospeed(&settings)));
    std::string all = text;
    for (cc_t value : settings.c_cc) all += std::to_string(value) + ",";
    return all;
}

// The listing includes the descriptor that the directory iterator itself holds while it runs. That
// happens in each call, so two listings can still be compared. They are sorted because the
// directory promises no order.
std::vector<std::string> OpenDescriptors() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        names.push_back(entry.path().filename().string() + "->" +
                        std::filesystem::read_symlink(entry.path()).string());
    std::sort(names.begin(), names.end());
    return names;
}

/// A pseudo-terminal whose slave is port 1's line.
class SerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearLineSettings();
        ASSERT_TRUE(OpenPtyPair(Pty));
        setenv("VARNIX_COM1", Pty.SlavePath.c_str(), 1);
    }
    // Runs after tests that have closed the line themselves and after a SetUp that failed halfway,
    // so SerialClose has to accept having nothing open.
    void TearDown() override {
        SerialClose();
        ClearLineSettings();
    }
    // Kind 2 is RTS/CTS without XON/XOFF, so 0x11 and 0x13 pass as data; the tests that send all
    // byte values need that. A failed ASSERT in here leaves only this helper, and the calling test
    // goes on.
    void OpenLine(int handshakeKind = 2) {
        ASSERT_EQ(0, SerialOpen(1, handshakeKind)) << SerialLastError();
        ASSERT_GE(SerialDescriptor(), 0);
    }
    // The settings are read through the master, so this also works before the door opens the line
    // and after it has closed it.
    termios LineTermios() {
        termios settings{};
        EXPECT_TRUE(MasterTermios(Pty, settings));
        return settings;
    }

    PtyPair Pty;
};

TEST_F(SerialLinkTest, EveryByteValueCrossesBothWaysUntouched) {
    OpenLine();
    const std::string all = AllByteValues();
    ASSERT_TRUE(WriteMaster(Pty, all));
    EXPECT_EQ(all, ReceiveFromLine(all.size()));
    SerialSendString(all);
    SerialSendString("\r\n\n\r");
    // Nothing the caller typed comes back first: no echo, no CR or LF changed.
    EXPECT_EQ(all + "\r\n\n\r", ReadMaster(Pty, all.size() + 4));
}

TEST_F(SerialLinkTest, RawModeHoldsWhileOpenAndTheBbsSettingsComeBackOnClose) {
    // The BBS left the line cooked, with CLOCAL on and HUPCL off.
    termios bbs = LineTermios();
    // Both bits are set to the opposite of what the open line must show, CLOCAL off and HUPCL on.
    // That way the test sees the open change them and the close put them back.
    bbs.c_cflag = (bbs.c_cflag | CLOCAL) & ~tcflag_t(HUPCL);
    ASSERT_EQ(0, tcsetattr(Pty.Master, TCSANOW, &bbs));
    // Read back because tcsetattr reports success even if it could make only part of the changes.
    // The comparison at the end must be with what the line really held.
    bbs = LineTermios();

    OpenLine(2);
    EXPECT_EQ("ICANON- ECHO- ISIG- IEXTEN- OPOST- ICRNL- INLCR- IGNCR- ISTRIP- IXON- IXOFF- CRTSCTS+ "
              "CLOCAL- HUPCL+ CREAD+ VMIN=1 VTIME=0",
              LineModeOf(LineTermios()));
    SerialClose();
    EXPECT_EQ(-1, SerialDescriptor());
    // Compares speeds and all control characters too, which LineModeOf leaves out.
    EXPECT_EQ(AllOf(bbs), AllOf(LineTermios()));
}

// The cases fit a reading of Kind as two bits: 1 for XON/XOFF, 2 for RTS/CTS, 3 for both. In -1
// all bits are set, so it gives both as well.
struct HandshakeCase {
    int Kind;
    bool XonXoff;
    bool RtsCts;
    std::string Received;  ///< what the door reads of "a\x13b\x11c"
};

TEST_F(SerialLinkTest, HandshakeKindChoosesXonXoffRtsCtsOrBoth) {
    // The literals are split after each hex escape because an escape takes in every hex digit that
    // follows. Written in one piece, "\x13b" would be a single escape, since b and c are hex
    // digits.
    const HandshakeCase cases[] = {
        {0, false, false, "a\x13" "b\x11" "c"}, {1, true, false, "abc"}, {2, false, true, "a\x13" "b\x11" "c"},
        {3, true, true, "abc"},                 {-1, true, true, "abc"},
    };
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE("handshake kind " + std::to_string(c.Kind));
        OpenLine(c.Kind);
        termios settings = LineTermios();
        EXPECT_EQ(c.XonXoff ? tcflag_t(IXON | IXOFF) : 0, settings.c_iflag & (IXON | IXOFF));
        EXPECT_EQ(c.RtsCts ? tcflag_t(CRTSCTS) : 0, settings.c_cflag & CRTSCTS);
        // The 0x11 after the 0x13 starts output again where the line obeys the pair, so no case
        // leaves it stopped. The full stop marks the end of the input.
        ASSERT_TRUE(WriteMaster(Pty, "a\x13" "b\x11" "c" "."));
        // Reads just as many bytes as expected plus the full stop. For kind 1 that is 4, and a
        // line that wrongly let the control bytes through would give "a\x13b\x11" instead of
        // "abc.". A line that wrongly swallowed them for kind 0 would come up short of its 6
        // bytes.
        std::string received = ReceiveFromLine(c.Received.size() + 1);
        EXPECT_EQ(c.Received + ".", received);
        SerialClose();
    }
}

// A pseudo-terminal carries 8 data bits without parity whatever it is asked
// (the kernel refuses other formats on it), so only the speed shows here.
TEST_F(SerialLinkTest, TheOpenKeepsTheSpeedAndFormatTheBbsSet) {
    for (speed_t bbsSpeed : {B2400, B9600, B19200, B115200}) {
        SCOPED_TRACE("speed code " + std::to_string(bbsSpeed));
        termios bbs = LineTermios();
        // Input and output speed are stored apart, so both are set here and both are compared
        // after the open. The constants are codes for speeds, which is why the trace speaks of a
        // speed code.
        cfsetispeed(&bbs, bbsSpeed);
        cfsetospeed(&bbs, bbsSpeed);
        ASSERT_EQ(0, tcsetattr(Pty.Master, TCSANOW, &bbs));

        ASSERT_EQ(0, SerialOpen(1, 0)) << SerialLastError();
        termios settings = LineTermios();
        EXPECT_EQ((std::vector<speed_t>{bbsSpeed, bbsSpeed}),
                  (std::vector<speed_t>{cfgetispeed(&settings), cfgetospeed(&settings)}));
        EXPECT_EQ(tcflag_t(CS8), settings.c_cflag & (CSIZE | PARENB));
        SerialClose();
    }
}

TEST_F(SerialLinkTest, PortZeroOpensNothingAndEverythingIsInert) {
    const std::vector<std::string> before = OpenDescriptors();
    // Zero means success here although no descriptor exists, so a caller of SerialOpen cannot take
    // a zero as proof that SerialDescriptor is valid.
    EXPECT_EQ(0, SerialOpen(0, 2));
    EXPECT_EQ(before, OpenDescriptors());
    EXPECT_EQ(-1, SerialDescriptor());
    SerialSetCarrierWatch(1);
    SerialSendString("nobody hears this");
    SerialFlushInput();
    SerialSetDtr(false);
    SerialSetDtr(true);
    // Even a noted hangup must not count on port 0: SerialCarrierLost is expected to stay 0 below.
    SerialNoteHangup();
    EXPECT_EQ(0, SerialDataWaiting());
    EXPECT_EQ(0, SerialReadChar());
    EXPECT_EQ(0, SerialCarrierLost());
    EXPECT_EQ("", SerialLastError());
    SerialClose();
    EXPECT_EQ(before, OpenDescriptors());
    // The test's end of the unused line never heard a thing.
    EXPECT_EQ("", ReadMaster(Pty, 1, 0));
}

// In the table below 52 goes with settings that are malformed or name an unusable descriptor, 53
// with a path that cannot be reached or a port without a setting, and 57 with a directory.
struct OpenFailure {
    int Port;
    std::string Setting;  ///< VARNIX_COM<Port>; "" leaves it unset; {dir} is the fixture directory
    int Number;
    std::string Error;
};

TEST_F(SerialLinkTest, ALineThatCannotBeOpenedGivesItsErrorAndWhy) {
    FixtureDir dir;
    auto expand = [&](std::string text) {
        // Replaces until no mark is left, which ends because the fixture path does not contain the
        // mark itself. The setting and the expected message both go through this, so they name the
        // same path.
        for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.Path);
        return text;
    };
    const OpenFailure cases[] = {
        {1, "{dir}/ttyNone", 53, "cannot open {dir}/ttyNone for COM1: No such file or directory"},
        {1, "{dir}/gone/ttyS0", 53, "cannot open {dir}/gone/ttyS0 for COM1: No such file or directory"},
        {1, "{dir}", 57, "cannot open {dir} for COM1: Is a directory"},
        {-2, "", 53, "no line for COM-2: VARNIX_COM-2 is not set"},
        {2, "fd:x", 52, "VARNIX_COM2 names no descriptor: fd:x"},
        {2, "fd:", 52, "VARNIX_COM2 names no descriptor: fd:"},
        {2, "fd:-3", 52, "VARNIX_COM2 names no descriptor: fd:-3"},
        {2, "fd:987", 52, "descriptor 987 for COM2 is not open"},
        {2, "fd:0,telnet", 52, "descriptor 0 for COM2 is a regular file, not a line"},
        {1, "tcp:localhost", 52, "VARNIX_COM1 names no host and port: tcp:localhost"},
        {1, "tcp::7000", 52, "VARNIX_COM1 names no host and port: tcp::7000"},
        {1, "unix:{dir}/nobody", 53, "cannot connect to unix:{dir}/nobody for COM1: No such file or directory"},
        {1, "unix:{dir}/file", 53, "cannot connect to unix:{dir}/file for COM1: Connection refused"},
    };
    // This one file serves two cases: it becomes standard input for fd:0, and connecting to it as
    // a unix socket is refused because nothing listens there.
    dir.Write("file", "not a socket");
    // Standard input is a regular file here, so that fd:0 names one.
    int savedIn = dup(STDIN_FILENO);
    int file = open((dir / "file").c_str(), O_RDONLY);
    dup2(file, STDIN_FILENO);
    close(file);
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE("port " + std::to_string(c.Port) + " setting " + c.Setting);
        // Each case starts without settings; otherwise the pseudo-terminal from SetUp or the
        // previous case's value would stay in force for a case that leaves its setting out.
        ClearLineSettings();
        std::string name = "VARNIX_COM" + std::to_string(c.Port);
        if (!c.Setting.empty()) setenv(name.c_str(), expand(c.Setting).c_str(), 1);
        EXPECT_EQ(c.Number, SerialOpen(c.Port, 2));
        // The message is compared before any other open, since it belongs to the latest one. A
        // failed open also leaves no descriptor and does not count as a lost carrier.
        EXPECT_EQ(expand(c.Error), SerialLastError());
        EXPECT_EQ(-1, SerialDescriptor());
        EXPECT_EQ(0, SerialCarrierLost());
    }
    // The loop uses EXPECT, which does not leave the test, so standard input is put back after a
    // mismatch too.
    dup2(savedIn, STDIN_FILENO);
    close(savedIn);
}

TEST_F(SerialLinkTest, ADeviceWithoutAccessGivesAnAccessError) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens any device";
    FixtureDir dir;
    dir.Write("ttyLocked", "");
    // Mode 0 shuts out the owner as well, so the open fails although the test made the file
    // itself.
    chmod((dir / "ttyLocked").c_str(), 0);
    setenv("VARNIX_COM1", (dir / "ttyLocked").c_str(), 1);
    EXPECT_EQ(75, SerialOpen(1, 2));
    EXPECT_EQ("cannot open " + (dir / "ttyLocked") + " for COM1: Permission denied", SerialLastError());
}

// A null Setting leaves the variable unset, while "" sets it to nothing. Port 1 is expected to
// fall back to its usual device both ways.
struct NameCase {
    int Port;
    const char* Setting;  ///< nullptr: unset
    std::string Name;
    bool StandardIo;
};

TEST_F(SerialLinkTest, LineNamesFollowTheSettingsAndTheUsualPorts) {
    // Ports without a setting count from one where the devices count from zero: 1 gives ttyS0 and
    // 5 gives ttyS4. Port 0 has no name even with a setting, and a negative port has no usual
    // device. "unix:/dev/null" is not standard input, though the bare path is, because it names a
    // socket.
    const NameCase cases[] = {
        {0, "/dev/pts/3", "", false},         {1, nullptr, "/dev/ttyS0", false},
        {4, nullptr, "/dev/ttyS3", false},    {5, nullptr, "/dev/ttyS4", false},
        {-2, nullptr, "", false},             {2, "stdio", "stdio", true},
        {3, "fd:900", "fd:900", false},       {10, "/dev/pts/9", "/dev/pts/9", false},
        {5, "fd:0", "fd:0", true},            {6, "/dev/null", "/dev/null", true},  // what stdin is
        {7, "fd:1,telnet", "fd:1,telnet", true}, {8, "unix:/dev/null", "unix:/dev/null", false},
        {1, "", "/dev/ttyS0", false},         {4, "/dev/ttyUSB0", "/dev/ttyUSB0", false},
        {2, "stdio,telnet", "stdio,telnet", true}, {3, "tcp:127.0.0.1:7000", "tcp:127.0.0.1:7000", false},
    };
    // Standard input and output are no terminal here, as under a BBS that
    // runs the door with its line elsewhere.
    int savedIn = dup(STDIN_FILENO), savedOut = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    close(null);
    // The answers are only collected here and compared after standard output is back. A failure
    // printed inside the loop would go to /dev/null and be lost.
    std::vector<std::pair<std::string, bool>> seen;
    for (const NameCase& c : cases) {
        ClearLineSettings();
        if (c.Setting != nullptr) setenv(("VARNIX_COM" + std::to_string(c.Port)).c_str(), c.Setting, 1);
        seen.emplace_back(SerialLineName(c.Port), SerialLineIsStandardIo(c.Port));
    }
    dup2(savedIn, STDIN_FILENO);
    dup2(savedOut, STDOUT_FILENO);
    close(savedIn);
    close(savedOut);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("port " + std::to_string(cases[i].Port));
        EXPECT_EQ(cases[i].Name, seen[i].first);
        EXPECT_EQ(cases[i].StandardIo, seen[i].second);
    }
}

TEST_F(SerialLinkTest, PortTenIsWhatItsOwnSettingNames) {
    // Port 1 gets a path that does not exist, so a door that read port 10 as port 1 would fail to
    // open instead of passing by chance.
    setenv("VARNIX_COM1", "/nonexistent/ttyS0", 1);
    setenv("VARNIX_COM10", Pty.SlavePath.c_str(), 1);
    ASSERT_EQ(0, SerialOpen(10, 2)) << SerialLastError();
    SerialSendString("port ten");
    EXPECT_EQ("port ten", ReadMaster(Pty, 8));
}

TEST_F(SerialLinkTest, CarrierIsLostOnceTheFarEndHangsUpAndNotBefore) {
    for (int watch : {1, 0}) {
        SCOPED_TRACE("carrier watch " + std::to_string(watch));
        // The pass before closed its master, so each pass needs a new pair and a new path in the
        // setting.
        ASSERT_TRUE(OpenPtyPair(Pty));
        setenv("VARNIX_COM1", Pty.SlavePath.c_str(), 1);
        OpenLine();
        SerialSetCarrierWatch(watch);
        EXPECT_EQ(0, SerialCarrierLost());
        ASSERT_TRUE(WriteMaster(Pty, "hi"));
        EXPECT_EQ("hi", ReceiveFromLine(2));
        SerialSendString("still there?");
        EXPECT_EQ("still there?", ReadMaster(Pty, 12));
        // Traffic both ways must not look like a loss. Without this check, a line that always
        // reported a lost carrier would pass the rest.
        EXPECT_EQ(0, SerialCarrierLost());

        CloseMaster(Pty);
        // Far more than the line could hold: only giving up lets this return,
        // through the carrier watch or, with it off, through the write errors.
        SerialSendString(Pattern(1 << 20));
        EXPECT_EQ(1, CarrierLostWithin(5000));
        EXPECT_EQ(0, SerialDataWaiting());
        SerialClose();
        // The loss belongs to the open line. Once it is closed, the answer goes back to 0.
        EXPECT_EQ(0, SerialCarrierLost());
    }
}

TEST_F(SerialLinkTest, ASendLargerThanTheLineHoldsArrivesWholeAndInOrder) {
    OpenLine();
    SerialSetCarrierWatch(1);
    const std::string text = Pattern(1 << 20);
    std::string received;
    // The megabyte is more than the line holds, so someone has to read while the send is still
    // running; otherwise it would stall. The received string belongs to the thread until the join.
    std::thread caller([&] { received = ReadMaster(Pty, text.size(), 60000); });
    SerialSendString(text);
    caller.join();
    ASSERT_EQ(text.size(), received.size());
    // EXPECT_TRUE instead of EXPECT_EQ, so that a mismatch does not print both megabytes.
    EXPECT_TRUE(text == received);
    EXPECT_EQ(0, SerialCarrierLost());
}

TEST_F(SerialLinkTest, DtrOffShowsAsSpeedZeroOnTheLineAndOnBringsTheSpeedBack) {
    OpenLine();
    const speed_t speed = MasterOutputSpeed(Pty);
    // If the line started at B0, turning DTR off would change nothing and the readings below would
    // prove nothing.
    ASSERT_NE(B0, speed);
    std::vector<speed_t> seen;
    SerialSetDtr(false);
    seen.push_back(MasterOutputSpeed(Pty));
    SerialSetDtr(true);
    seen.push_back(MasterOutputSpeed(Pty));
    EXPECT_EQ((std::vector<speed_t>{B0, speed}), seen);
    // The line stays open through the off and on, and bytes pass again without a new SerialOpen.
    // On a socket, turning DTR off is final.
    SerialSendString("back");
    EXPECT_EQ("back", ReadMaster(Pty, 4));
}

TEST_F(SerialLinkTest, FlushInputDropsWhatTheDoorHoldsAndWhatTheKernelHolds) {
    OpenLine();
    ASSERT_TRUE(WriteMaster(Pty, "abc"));
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (SerialDataWaiting() == 0 && Clock::now() < deadline) poll(nullptr, 0, 5);
    ASSERT_EQ(1, SerialDataWaiting());  // "abc" is now in the door's own buffer
    ASSERT_TRUE(WriteMaster(Pty, "def"));
    int pending = 0;
    // FIONREAD gives the kernel's count without taking anything. SerialDataWaiting would not do
    // here, as it moves bytes into the door's buffer, and "def" has to stay outside it for the
    // flush to be tested on both.
    while (ioctl(SerialDescriptor(), FIONREAD, &pending) == 0 && pending < 3 && Clock::now() < deadline)
        poll(nullptr, 0, 5);
    ASSERT_EQ(3, pending);  // "def" waits in the kernel

    SerialFlushInput();
    EXPECT_EQ(0, SerialDataWaiting());
    ASSERT_TRUE(WriteMaster(Pty, "Z"));
    // Bytes come out in order, so anything the flush had left of "abcdef" would arrive here before
    // the Z.
    EXPECT_EQ("Z", ReceiveFromLine(1));
    EXPECT_EQ(0, SerialDataWaiting());
}

TEST_F(SerialLinkTest, ReceivedBytesKeepTheirOrderPastTheDoorsBufferSize) {
    OpenLine();
    // More than three times what the door can hold, so its buffer has to be filled and emptied
    // several times over before the text is through.
    const std::string text = Pattern(3 * SerialReceiveBufferSize + 517);
    bool written = false;
    std::thread caller([&] { written = WriteMaster(Pty, text, 30000); });
    std::string received;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (received.size() < text.size() && Clock::now() < deadline) {
        // Let the door's buffer fill to its bound, then take part of it, so
        // that it wraps and stays full while the kernel holds the rest.
        for (int i = 0; i < 3; ++i) SerialDataWaiting();
        // At most 1000 bytes are taken in a pass before the buffer is topped up again, so reading
        // and refilling take turns at shifting positions.
        for (int i = 0; i < 1000 && SerialDataWaiting(); ++i) received.push_back(char(SerialReadChar()));
        pollfd line{SerialDescriptor(), POLLIN, 0};
        poll(&line, 1, 5);
    }
    // The join comes before written is looked at, because the thread sets that plain bool without
    // a lock.
    caller.join();
    EXPECT_TRUE(written);
    ASSERT_EQ(text.size(), received.size());
    EXPECT_TRUE(text == received);
}

// SerialNoteHangup runs inside a signal handler here, so it may do only what is allowed there: no
// locks, no allocation, no buffered output.
void NoteHangupOnSignal(int) { SerialNoteHangup(); }

TEST_F(SerialLinkTest, AHangupNotedBySignalLosesTheCarrierUntilTheNextOpen) {
    OpenLine();
    SerialSetCarrierWatch(1);
    struct sigaction handler{}, previous{};
    handler.sa_handler = NoteHangupOnSignal;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGHUP, &handler, &previous);
    EXPECT_EQ(0, SerialCarrierLost());
    raise(SIGHUP);
    // raise returns only after the handler has run, so the old handler can come back at once and
    // the checks below need no waiting.
    sigaction(SIGHUP, &previous, nullptr);
    EXPECT_EQ(1, SerialCarrierLost());
    SerialSendString("given up");
    SerialClose();

    OpenLine();
    EXPECT_EQ(0, SerialCarrierLost());
    SerialSendString("after");
    // The match is on everything read up to "after". Had "given up" gone out on the lost line, it
    // would stand in front.
    EXPECT_EQ("after", ReadMasterUntil(Pty, "after"));
}

/// A connected socket pair whose second end is port 1's line as fd:<n>.
class SocketLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearLineSettings();
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends));
        setenv("VARNIX_COM1", ("fd:" + std::to_string(Ends[1])).c_str(), 1);
        ASSERT_EQ(0, SerialOpen(1, 2)) << SerialLastError();
        SerialSetCarrierWatch(1);
    }
    void TearDown() override {
        SerialClose();
        // A test that closes an end itself sets it to -1. Otherwise this would close the same
        // number a second time, when it might already belong to something else.
        for (int fd : Ends)
            if (fd >= 0) close(fd);
        ClearLineSettings();
    }
    /// Reads count bytes on the caller's end of the pair.
    std::string CallerReceives(size_t count) {
        std::string received;
        char buffer[512];
        while (received.size() < count) {
            pollfd end{Ends[0], POLLIN, 0};
            if (poll(&end, 1, 5000) <= 0) break;
            // The read is not cut to what is missing from count, so bytes sent beyond the expected
            // ones also land in the result and make the comparison fail.
            ssize_t got = read(Ends[0], buffer, sizeof buffer);
            if (got <= 0) break;
            received.append(buffer, size_t(got));
        }
        return received;
    }

    int Ends[2] = {-1, -1};
};

TEST_F(SocketLineTest, BytesCrossBothWaysAndTheDescriptorStaysTheBbss) {
    const std::string all = AllByteValues();
    // The door uses the very descriptor it was given, not a copy of it.
    EXPECT_EQ(Ends[1], SerialDescriptor());
    SerialSendString(all);
    EXPECT_EQ(all, CallerReceives(all.size()));
    ASSERT_EQ(ssize_t(all.size()), write(Ends[0], all.data(), all.size()));
    EXPECT_EQ(all, ReceiveFromLine(all.size()));
    EXPECT_EQ(0, SerialCarrierLost());
    SerialClose();
    EXPECT_NE(-1, fcntl(Ends[1], F_GETFD));  // inherited, so not the door's to close
}

TEST_F(SocketLineTest, CarrierIsLostWhenTheCallerCloses) {
    EXPECT_EQ(0, SerialCarrierLost());
    close(Ends[0]);
    Ends[0] = -1;
    EXPECT_EQ(1, CarrierLostWithin(5000));
}

TEST_F(SocketLineTest, ASendToAClosedConnectionLosesTheLineInsteadOfKillingTheDoor) {
    close(Ends[0]);
    Ends[0] = -1;
    SerialSetCarrierWatch(0);  // so that the send itself meets the closed connection
    // Writing to a closed stream socket raises SIGPIPE, which by default ends the process.
    // Reaching the next line at all is half of this test.
    SerialSendString(Pattern(1 << 20));
    EXPECT_EQ(1, SerialCarrierLost());
}

TEST_F(SocketLineTest, DtrOffShutsTheConnectionDown) {
    SerialSetDtr(false);
    char byte;
    EXPECT_EQ(0, read(Ends[0], &byte, 1));  // the caller sees the end of the connection
    EXPECT_EQ(1, SerialCarrierLost());
    SerialSetDtr(true);
    // A connection that has been shut down cannot be revived, so turning DTR on again leaves the
    // carrier lost, unlike on the pseudo-terminal.
    EXPECT_EQ(1, SerialCarrierLost());
}

/// Runs body in a child whose standard input and output are in and out and
/// whose port 1 is "stdio"; the test's own ends (others) are closed there so
/// that the child is not its own far end. body gives the child's exit code.
template <typename Body>
pid_t StartStdioChild(int in, int out, std::vector<int> others, Body body) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    // The copies made by dup2 do not inherit close-on-exec, whatever flag the originals had.
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    for (int fd : others) close(fd);
    ClearLineSettings();
    setenv("VARNIX_COM1", "stdio", 1);
    // _exit leaves out the exit handlers and the flushing of buffers copied from the parent, which
    // would otherwise write test output onto the line. The exit code is the child's only report
    // for the same reason.
    _exit(body());
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    RemoveFakeTimeState(pid);
    // A child ended by a signal gives 128 plus its number, so a SIGPIPE (13) shows as 141 and
    // cannot be mistaken for the small codes the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(SocketLineTest, TheHandOverLeavesAnInheritedSocketWhereItWasAndNamesIt) {
    // Taken while the door has the line open, so the comparison shows that the hand-over itself
    // touches no flag, not even close-on-exec.
    int flags = fcntl(Ends[1], F_GETFL), fdFlags = fcntl(Ends[1], F_GETFD);
    EXPECT_EQ("fd:" + std::to_string(Ends[1]), SerialHandOver());
    EXPECT_EQ(-1, SerialDescriptor());
    EXPECT_EQ(flags, fcntl(Ends[1], F_GETFL));
    EXPECT_EQ(fdFlags, fcntl(Ends[1], F_GETFD));
}

TEST(DeviceLineTest, ADeviceThatCannotBeOpenedNamesTheInheritedSocketButNeverTakesIt) {
    FixtureDir dir;
    const std::string device = dir / "ttyS0";
    const std::string opening = "cannot open " + device + " for COM1: No such file or directory";
    ClearLineSettings();
    setenv("VARNIX_COM1", device.c_str(), 1);
    int ends[2], others[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
    // The door's own sockets (close-on-exec) and a listening one are no caller's.
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir / "listen.sock";
    // copy adds no terminating zero; the zeroed address supplies it. The fixture path therefore
    // has to be shorter than sun_path.
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(listener, 1));
    EXPECT_EQ(DoorErrorNumber::FileNotFound, SerialOpen(1, 2));
    EXPECT_EQ(opening, SerialLastError());

    // F_DUPFD gives the lowest free number from 30 up and leaves close-on-exec off, so this copy
    // is the one socket that counts as inherited. The message can then name it by number.
    int inherited = fcntl(ends[1], F_DUPFD, 30);  // open across exec, as a BBS leaves it
    ASSERT_GE(inherited, 30);
    EXPECT_EQ(DoorErrorNumber::FileNotFound, SerialOpen(1, 2));
    const std::string fd = std::to_string(inherited);
    EXPECT_EQ(opening + " (descriptor " + fd + " is an inherited socket: VARNIX_COM1=fd:" + fd + " would use it)",
              SerialLastError());
    EXPECT_EQ(-1, SerialDescriptor());

    // Made without close-on-exec, these two bring the inherited sockets to three. The door can no
    // longer point at one, so the message gives <n> instead of a number.
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, others));
    EXPECT_EQ(DoorErrorNumber::FileNotFound, SerialOpen(1, 2));
    EXPECT_NE(SerialLastError().find(" are inherited sockets: VARNIX_COM1=fd:<n> would use one)"), std::string::npos)
        << SerialLastError();
    for (int each : {ends[0], ends[1], others[0], others[1], listener, inherited}) close(each);
    ClearLineSettings();
}

TEST(HandOverTest, AnInheritedLineIsNamedWithTelnetWhenTheDoorSpokeIt) {
    int ends[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
    ClearLineSettings();
    setenv("VARNIX_COM1", ("fd:" + std::to_string(ends[1]) + ",telnet").c_str(), 1);
    ASSERT_EQ(0, SerialOpen(1, 2)) << SerialLastError();
    // The hand-over answers in the form that VARNIX_COM1 takes, with the suffix kept.
    EXPECT_EQ("fd:" + std::to_string(ends[1]) + ",telnet", SerialHandOver());
    // A line the door opened by its path is closed: nothing to name.
    PtyPair pty;
    ASSERT_TRUE(OpenPtyPair(pty));
    setenv("VARNIX_COM1", pty.SlavePath.c_str(), 1);
    ASSERT_EQ(0, SerialOpen(1, 2)) << SerialLastError();
    EXPECT_EQ("", SerialHandOver());
    for (int fd : ends) close(fd);
    ClearLineSettings();
}

TEST(HandOverTest, TheLineBecomesStandardIoOnlyWhereStandardIoLeadsNowhere) {
    struct Case {
        const char* what;
        bool inNull, outNull;
        std::string suffix;
        bool moved;
    } cases[] = {
        {"both /dev/null", true, true, "", true},
        {"both /dev/null, telnet", true, true, ",telnet", true},
        {"standard input a pipe", false, true, "", false},
        {"standard output a pipe", true, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int ends[2], pipeEnds[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
        ASSERT_EQ(0, pipe2(pipeEnds, O_CLOEXEC));
        pid_t child = fork();
        if (child == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(c.inNull ? null : pipeEnds[0], STDIN_FILENO);
            dup2(c.outNull ? null : pipeEnds[1], STDOUT_FILENO);
            close(null);
            int line = fcntl(ends[1], F_DUPFD, 20);  // open across exec, as a BBS leaves it
            std::vector<std::string> before = OpenDescriptors();
            bool moved = SerialLineToStandardIo("fd:" + std::to_string(line) + c.suffix);
            // Each check has its own exit code, so the parent's failure message tells which one
            // broke.
            if (moved != c.moved) _exit(10);
            // Only the counts are compared, because a move changes what descriptors 0 and 1 point
            // to, and the lists would differ even when all is well.
            if (OpenDescriptors().size() != before.size()) _exit(11);  // nothing more opened
            if (fcntl(line, F_GETFD) != 0) _exit(12);                   // the line where it was
            if (moved && (write(STDOUT_FILENO, "out", 3) != 3 || fcntl(STDIN_FILENO, F_GETFD) != 0 ||
                          fcntl(STDOUT_FILENO, F_GETFD) != 0))
                _exit(13);
            _exit(0);
        }
        close(ends[1]);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        // The child is waited for first, so whatever it wrote is already in the socket and the
        // poll below needs no time limit.
        EXPECT_EQ(0, ExitCodeOf(child));
        char buffer[8] = {};
        pollfd end{ends[0], POLLIN, 0};
        // Where nothing was moved, poll may still return 1, because the child's end is closed. The
        // read then gives 0 instead of 3, so said stays false.
        bool said = poll(&end, 1, 0) == 1 && read(ends[0], buffer, sizeof buffer) == 3;
        EXPECT_EQ(said, c.moved);
        close(ends[0]);
    }
    // No line of that form, or one that is standard output itself.
    for (const char* setting : {"", "stdio", "fd:", "fd:1", "fd:x", "tcp:127.0.0.1:1", "fd:999999"})
        EXPECT_FALSE(SerialLineToStandardIo(setting)) << setting;
}

TEST(ConnectionLineTest, TheHandOverKeepsAConnectionTheDoorMadeOpenAcrossExecAndNamesIt) {
    for (const char* suffix : {"", ",telnet"}) {
        SCOPED_TRACE(suffix);
        FixtureDir dir;
        const std::string path = dir / "bbs.sock";
        int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, path.size());
        ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ASSERT_EQ(0, listen(listener, 1));
        ClearLineSettings();
        setenv("VARNIX_COM1", ("unix:" + path + suffix).c_str(), 1);
        ASSERT_EQ(0, SerialOpen(1, 2)) << SerialLastError();
        // A connection to a listening unix socket is complete once it is queued, so SerialOpen
        // above can return before this accept, all in one thread.
        int caller = accept(listener, nullptr, nullptr);
        ASSERT_GE(caller, 0);
        // Noted now, because SerialDescriptor gives -1 after the hand-over.
        int door = SerialDescriptor();

        std::string kept = SerialHandOver();
        EXPECT_EQ("fd:" + std::to_string(door) + suffix, kept);
        EXPECT_EQ(-1, SerialDescriptor());
        EXPECT_EQ(0, fcntl(door, F_GETFD) & FD_CLOEXEC);       // open across exec
        EXPECT_EQ(0, fcntl(door, F_GETFL) & O_NONBLOCK);      // as a program expects it
        pollfd end{caller, POLLIN | POLLRDHUP, 0};
        std::string offers;
        char buffer[64];
        // Empties the socket first, so that the poll after it can return only for an end of the
        // connection. It stops at POLLRDHUP, leaving that end to be seen there.
        while (poll(&end, 1, 0) == 1 && (end.revents & POLLIN) && !(end.revents & POLLRDHUP)) {
            ssize_t got = read(caller, buffer, sizeof buffer);  // the telnet offers, if any
            if (got <= 0) break;
            offers.append(buffer, size_t(got));
        }
        EXPECT_EQ(0, poll(&end, 1, 0)) << "the caller saw the connection end";
        ASSERT_EQ(3, write(door, "bye", 3));
        ASSERT_EQ(3, read(caller, buffer, 3));
        EXPECT_EQ("bye", std::string(buffer, 3));
        // After the hand-over the door's code no longer holds the descriptor, so the test closes
        // it.
        for (int fd : {door, caller, listener}) close(fd);
        ClearLineSettings();
    }
}

TEST(StandardIoLineTest, ATerminalOnStandardIoIsTheLineAndGetsItsSettingsBack) {
    PtyPair pty;
    ASSERT_TRUE(OpenPtyPair(pty));
    int slave = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    const std::string all = AllByteValues();
    pid_t child = StartStdioChild(slave, slave, {pty.Master}, [&] {
        termios before{}, after{};
        tcgetattr(STDIN_FILENO, &before);
        if (SerialOpen(1, 2) != 0) return 10;
        // The parent waits for this word before it sends. Bytes sent before the open would meet a
        // cooked terminal and be echoed or edited.
        SerialSendString("ready");
        std::string received = ReceiveFromLine(all.size());
        SerialSendString(received);
        SerialClose();
        if (fcntl(STDIN_FILENO, F_GETFD) == -1 || fcntl(STDOUT_FILENO, F_GETFD) == -1) return 11;
        tcgetattr(STDIN_FILENO, &after);
        if (AllOf(before) != AllOf(after)) return 12;
        // Written past the door's code, straight to descriptor 1, to show that the close left
        // standard output open and usable.
        return write(STDOUT_FILENO, "closed", 6) == 6 ? 0 : 13;
    });
    close(slave);
    EXPECT_EQ("ready", ReadMasterUntil(pty, "ready"));
    ASSERT_TRUE(WriteMaster(pty, all));
    EXPECT_EQ(all + "closed", ReadMasterUntil(pty, "closed", 10000));
    EXPECT_EQ(0, ExitCodeOf(child));
}

TEST(StandardIoLineTest, PipesOnStandardIoCarryBytesAndAClosedReaderLosesTheLine) {
    int toDoor[2], fromDoor[2];
    ASSERT_EQ(0, pipe2(toDoor, O_CLOEXEC));
    ASSERT_EQ(0, pipe2(fromDoor, O_CLOEXEC));
    const std::string all = AllByteValues();
    pid_t child = StartStdioChild(toDoor[0], fromDoor[1], {toDoor[1], fromDoor[0]}, [&] {
        if (SerialOpen(1, 2) != 0) return 10;
        SerialSendString(ReceiveFromLine(all.size()));
        if (ReceiveFromLine(1) != "!") return 11;
        SerialSendString("nobody reads this");  // EPIPE, and no SIGPIPE
        if (SerialCarrierLost() != 1) return 12;
        SerialClose();
        return 0;
    });
    close(toDoor[0]);
    // With the parent's copy closed, the read below sees the end of the pipe if the child dies
    // early, instead of waiting forever.
    close(fromDoor[1]);
    ASSERT_EQ(ssize_t(all.size()), write(toDoor[1], all.data(), all.size()));
    std::string echoed;
    char buffer[512];
    while (echoed.size() < all.size()) {
        ssize_t got = read(fromDoor[0], buffer, sizeof buffer);
        if (got <= 0) break;
        echoed.append(buffer, size_t(got));
    }
    EXPECT_EQ(all, echoed);
    close(fromDoor[0]);  // the caller stops listening, then says so
    ASSERT_EQ(1, write(toDoor[1], "!", 1));
    EXPECT_EQ(0, ExitCodeOf(child));
    close(toDoor[1]);
}

TEST(StandardIoLineTest, TheEndOfStandardInputIsAHangup) {
    int toDoor[2], fromDoor[2];
    ASSERT_EQ(0, pipe2(toDoor, O_CLOEXEC));
    ASSERT_EQ(0, pipe2(fromDoor, O_CLOEXEC));
    pid_t child = StartStdioChild(toDoor[0], fromDoor[1], {toDoor[1], fromDoor[0]}, [&] {
        if (SerialOpen(1, 2) != 0) return 10;
        if (SerialCarrierLost() != 0) return 11;
        // Tells the parent that the carrier was seen present. The parent closes its end only after
        // reading this, so the check above cannot meet the hangup too early.
        SerialSendString("open");
        if (CarrierLostWithin(10000) != 1) return 12;
        SerialClose();
        return 0;
    });
    close(toDoor[0]);
    close(fromDoor[1]);
    char opened[4];
    ASSERT_EQ(4, read(fromDoor[0], opened, 4));
    close(toDoor[1]);  // the caller goes away
    EXPECT_EQ(0, ExitCodeOf(child));
    close(fromDoor[0]);
}

/// Runs this test again in a child under libfaketime, the clock going 100
/// times as fast, so that a minute passes in well under a second.
int RunUnderFakeTime(const std::string& filter) {
    pid_t pid = fork();
    if (pid == 0) {
        // A preloaded library takes effect only when a program starts, so the test binary has to
        // be run anew; a plain fork would keep the real clock. FAKETIME also tells the new run
        // that it is the inner one.
        setenv("LD_PRELOAD", FakeTimeLibrary().c_str(), 1);
        setenv("FAKETIME", "+0 x100", 1);
        std::string filterArgument = "--gtest_filter=" + filter;
        execl("/proc/self/exe", "serial_link_test", filterArgument.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails, so 127 means the test never started.
        _exit(127);
    }
    return ExitCodeOf(pid);
}

int64_t MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec;
}

TEST(StalledLineTest, ACallerWhoStopsReadingLosesTheLineAfterAMinuteWithoutProgress) {
    // The outer run only starts the inner one and takes its exit code. It must return here, or it
    // would wait out the whole minute in real time.
    if (std::getenv("FAKETIME") == nullptr) {
        if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
        EXPECT_EQ(0, RunUnderFakeTime("StalledLineTest.*"));
        return;
    }
    ClearLineSettings();
    PtyPair pty;  // its master is never read: the line fills and stays full
    ASSERT_TRUE(OpenPtyPair(pty));
    setenv("VARNIX_COM1", pty.SlavePath.c_str(), 1);
    ASSERT_EQ(0, SerialOpen(1, 2)) << SerialLastError();
    SerialSetCarrierWatch(1);
    int64_t start = MonotonicSeconds();
    SerialSendString(Pattern(1 << 20));
    int64_t waited = MonotonicSeconds() - start;
    // Whole seconds are enough for this bound: a wait from 10.9 to 70.9 reads as 70 - 10 = 60, and
    // no wait of a full minute can read less. At a hundredfold pace that minute takes about 0.6
    // real seconds.
    EXPECT_GE(waited, 60);
    EXPECT_EQ(1, SerialCarrierLost());
    SerialClose();
}

}  // namespace

}  // namespace varnix
