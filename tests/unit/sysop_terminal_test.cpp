// Drawing the local screen on the sysop's terminal: the encoder's exact bytes
// for small changes, and the terminal itself (a pseudo-terminal whose master
// the test holds) through open, draw, shell, close, exit and signals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/local_console.h"
#include "line/serial_link.h"
#include "console/sysop_terminal.h"
#include "os/clock.h"
#include "tests/support/pty_pair.h"
#include "waits/wait_loop.h"

namespace varnix {

namespace {

// Checks first what ScreenUpdateBytes sends to bring a TerminalPicture up to date with a
// TextScreen, then the same drawing through an open terminal. The fixture opens a pseudo-terminal,
// hands its slave side to the terminal code and reads the output and the modes from the master
// side. Output queues up there, so each test has to read the first paint before it can compare a
// later change. Cases that end the process or replace its standard descriptors run in a forked
// child, and the parent checks the wait status and what was left on the terminal.
const std::string Clear = "\x1b[0m\x1b[H\x1b[2J";
// The line feed at the end as the pseudo-terminal's output translation
// (ONLCR, left on) delivers it.
const std::string Restore = "\x18\x1b[0m\x1b[?25h\x1b[25;1H\r\n";
const std::string Hide = "\x1b[?25l";
const std::string Show = "\x1b[?25h";

/// A picture of a terminal that shows a blank screen with the cursor home.
TerminalPicture InStep(const TextScreen& screen = TextScreen{}) {
    TerminalPicture picture;
    // The bytes are dropped on purpose: the call is made for its side effect, which is to record
    // in the picture what the terminal now shows.
    ScreenUpdateBytes(picture, screen);
    return picture;
}

/// The bytes of a full repaint: every row from its first column, each cell
/// with its glyph, colour sequences where the attribute changes.
std::string FullRepaint(const TextScreen& screen) {
    TerminalPicture unknown;
    // The terminal tests take their expected paint from the encoder itself;
    // UnknownPictureIsRepaintedWhole is what checks that paint against bytes spelled out by hand.
    return ScreenUpdateBytes(unknown, screen);
}

}  // namespace

// ---- The encoder ----

TEST(TerminalEncoder, AttributesBecomeThe16Colours) {
    // The low four bits are the foreground and the high four the background, in the PC order where
    // 1 is blue and 4 is red. 0x1B is foreground 11, light cyan (96), on background 1, blue (44).
    // The top bit gives a bright background, not blinking: 0x8F is 97 on 100.
    struct Case {
        uint8_t Attribute;
        const char* Sequence;
    } cases[] = {
        {0x07, "\x1b[37;40m"},  {0x1B, "\x1b[96;44m"}, {0x1E, "\x1b[93;44m"},
        {0x4E, "\x1b[93;41m"},  {0x02, "\x1b[32;40m"}, {0x35, "\x1b[35;46m"},
        {0x60, "\x1b[30;43m"},  {0x0C, "\x1b[91;40m"}, {0x8F, "\x1b[97;100m"},
        {0xF0, "\x1b[30;107m"}, {0x98, "\x1b[90;104m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttributeSequence(c.Attribute), c.Sequence) << int(c.Attribute);
}

TEST(TerminalEncoder, SmallChangeSendsOnlyItsCells) {
    TerminalPicture picture = InStep();
    TextScreen screen;
    StoreScreenText(screen, "Hi", 3, 6, 0x1E);
    screen.CursorRow = 2;
    // Text positions count from 1, the cursor fields from 0. Row 2, column 7 is the cell right
    // after "Hi", where the terminal's cursor already stands, so no final move is expected.
    screen.CursorColumn = 7;
    EXPECT_EQ(ScreenUpdateBytes(picture, screen), Hide + "\x1b[3;6H\x1b[93;44mHi" + Show);
    EXPECT_EQ(ScreenUpdateBytes(picture, screen), "");
}

TEST(TerminalEncoder, SeparateChangesAreReachedByPosition) {
    TerminalPicture picture = InStep();
    TextScreen screen;
    // The text runs on into the next row. "b" still gets its own position, because terminals
    // differ in where the cursor stands after column 80 is written.
    StoreScreenText(screen, "ab", 1, 80, 0x07);  // column 80 of row 1, column 1 of row 2
    // Stored last but expected first: changes go out in screen order, not in the order they were
    // made.
    StoreScreenText(screen, "c", 1, 12, 0x07);
    EXPECT_EQ(ScreenUpdateBytes(picture, screen),
              Hide + "\x1b[1;12Hc\x1b[1;80Ha\x1b[2;1Hb\x1b[1;1H" + Show);
}

TEST(TerminalEncoder, ShortGapsAreDrawnAgainInsteadOfSkipped) {
    TerminalPicture picture = InStep();
    TextScreen screen;
    StoreScreenText(screen, "x", 1, 1, 0x07);
    StoreScreenText(screen, "y", 1, 5, 0x07);      // 3 blanks between: drawn again
    StoreScreenText(screen, "z", 1, 11, 0x07);     // 5 blanks between: skipped
    // The blank at column 12 has the same attribute as "z", so it is drawn before the colour
    // changes for "w".
    StoreScreenText(screen, "w", 1, 13, 0x1E);
    StoreScreenText(screen, "v", 1, 15, 0x07);     // a blank in another colour than w's: skipped
    screen.CursorColumn = 15;
    EXPECT_EQ(ScreenUpdateBytes(picture, screen),
              Hide + "x   y\x1b[1;11Hz \x1b[93;44mw\x1b[1;15H\x1b[37;40mv" + Show);
}

TEST(TerminalEncoder, CellsAreDrawnAsGlyphsNeverAsTheBytesThemselves) {
    TerminalPicture picture = InStep();
    TextScreen screen;
    // The length is given because the text holds a NUL, which would otherwise end it. That cell is
    // drawn as a space, and the ESC as a left arrow, so "[2J" is plain text to the terminal.
    StoreScreenText(screen, std::string("\x1b[2J\x01\x0d\xb0\xdb\x00", 9), 1, 1, 0x07);
    screen.CursorColumn = 9;
    EXPECT_EQ(ScreenUpdateBytes(picture, screen),
              Hide + "\xe2\x86\x90[2J\xe2\x98\xba\xe2\x99\xaa\xe2\x96\x91\xe2\x96\x88 " + Show);
}

TEST(TerminalEncoder, CallersSequencesReachOnlyTheModel) {
    // A title-setting sequence and an 8-bit CSI from a caller: the console
    // driver swallows or shows them, the terminal gets glyphs and colours.
    TerminalPicture picture = InStep();
    TextScreen screen;
    // The literal is split after \x9b because the 5 would otherwise be read as part of the hex
    // escape. The colour sequence does take effect in the model, and comes out again as the
    // encoder's own 31;40.
    ConsoleWriteOn(screen, "\x1b]0;pwned\x07\x1b[31mA\x9b" "5n", 24);
    EXPECT_EQ(ScreenUpdateBytes(picture, screen),
              Hide + "0;pwned" + "\x1b[31;40mA\xc2\xa2" + "5n" + Show);
}

TEST(TerminalEncoder, CursorAloneMovesAndHides) {
    TextScreen screen;
    TerminalPicture picture = InStep(screen);
    screen.CursorRow = 4;
    screen.CursorColumn = 9;
    // A move without any cell to draw needs no hiding and showing around it.
    EXPECT_EQ(ScreenUpdateBytes(picture, screen), "\x1b[5;10H");
    screen.CursorVisible = false;
    EXPECT_EQ(ScreenUpdateBytes(picture, screen), Hide);
    StoreScreenText(screen, "x", 25, 1, 0x1B);
    // The cursor is still hidden, so the drawing has no Hide or Show, yet the cursor is put back
    // at row 5, column 10.
    EXPECT_EQ(ScreenUpdateBytes(picture, screen), "\x1b[25;1H\x1b[96;44mx\x1b[5;10H");
}

TEST(TerminalEncoder, UnknownPictureIsRepaintedWhole) {
    TextScreen screen;
    StoreScreenText(screen, "top", 1, 1, 0x0E);
    StoreScreenText(screen, "status", 25, 1, 0x1B);
    std::string expected = Hide;
    for (int row = 0; row < 25; ++row) {
        expected += "\x1b[" + std::to_string(row + 1) + ";1H";
        // Three letters and 77 blanks fill the 80 columns. The return to 37;40 carries over to the
        // rows below, so they need no colour sequence.
        if (row == 0) expected += "\x1b[93;40mtop\x1b[37;40m" + std::string(77, ' ');
        else if (row == 24) expected += "\x1b[96;44mstatus\x1b[37;40m" + std::string(74, ' ');
        else expected += std::string(80, ' ');
    }
    expected += "\x1b[1;1H" + Show;
    EXPECT_EQ(FullRepaint(screen), expected);
}

// ---- The terminal ----

class SysopTerminalOnPty : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenPtyPair(pty, 25, 80));
        // This descriptor stays open for the whole test, so the pseudo-terminal outlives a child
        // that exits. O_NOCTTY keeps it from becoming the test's controlling terminal.
        slave = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        // Must come before any open of the sysop terminal, since these modes are what the later
        // comparisons count as untouched.
        ASSERT_TRUE(MasterTermios(pty, original));
        LocalScreen() = TextScreen{};
    }
    void TearDown() override {
        // Comes before the slave is closed, because restoring the terminal needs that descriptor.
        // After a test that closed it already, this does nothing.
        CloseSysopTerminal();
        if (slave >= 0) close(slave);
    }
    /// Exactly the bytes expected next on the terminal.
    std::string Next(const std::string& expected) { return ReadMaster(pty, expected.size()); }
    termios Modes() {
        termios settings{};
        EXPECT_TRUE(MasterTermios(pty, settings));
        return settings;
    }
    void ExpectModesAsFound() {
        termios now = Modes();
        EXPECT_EQ(now.c_lflag, original.c_lflag);
        EXPECT_EQ(now.c_iflag, original.c_iflag);
        EXPECT_EQ(now.c_oflag, original.c_oflag);
        EXPECT_EQ(now.c_cflag, original.c_cflag);
    }
    void ExpectRaw() {
        termios now = Modes();
        // With ISIG off, Ctrl-C arrives as a key instead of raising a signal; with ICRNL off,
        // Enter stays a CR.
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(now.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(now.c_oflag, original.c_oflag);  // output is left as it was
    }
    PtyPair pty;
    int slave = -1;
    termios original{};
};

TEST_F(SysopTerminalOnPty, OpenClearsAndPaintsThenDrawsOnlyChanges) {
    ConsoleWrite("\x1b[1;33mHello", 24);
    OpenSysopTerminalOn(slave, slave);
    EXPECT_TRUE(SysopScreenDrawn());
    EXPECT_EQ(SysopKeyboardFd(), slave);
    ExpectRaw();
    std::string first = Clear + FullRepaint(LocalScreen());
    EXPECT_EQ(Next(first), first);

    ConsoleWrite("\r\n\x1b[0mWorld", 24);
    WriteScreenText("  Returning to BBS...", 25, 30, 0x1B);
    DrawSysopScreen();
    // "World" needs no colour sequence: the repaint ended in 37;40, which is also what the reset
    // selects. The notice leaves the model's cursor alone, so the drawing goes back to row 2,
    // column 6.
    std::string change = Hide + "\x1b[2;1HWorld\x1b[25;30H\x1b[96;44m  Returning to BBS..." +
                         "\x1b[2;6H" + Show;
    EXPECT_EQ(Next(change), change);

    DrawSysopScreen();  // nothing new: nothing written
    // Next() reads only as many bytes as it expects and would miss a surplus, so silence is
    // checked by asking for one byte more.
    EXPECT_EQ(ReadMaster(pty, 1, 200), "");
}

TEST_F(SysopTerminalOnPty, CloseDrawsTheLastStateAndRestoresOnce) {
    OpenSysopTerminalOn(slave, slave);
    std::string first = Clear + FullRepaint(LocalScreen());
    EXPECT_EQ(Next(first), first);
    ConsoleWrite("Bye", 24);
    CloseSysopTerminal();
    // "Bye" was never drawn by the test, so closing has to draw it before it gives the terminal
    // back.
    std::string last = Hide + "Bye" + Show + Restore;
    EXPECT_EQ(Next(last), last);
    ExpectModesAsFound();
    EXPECT_FALSE(SysopScreenDrawn());
    EXPECT_EQ(SysopKeyboardFd(), -1);

    CloseSysopTerminal();
    DrawSysopScreen();
    EXPECT_EQ(ReadMaster(pty, 1, 200), "");
}

TEST_F(SysopTerminalOnPty, ShellGetsTheNormalTerminalAndTheScreenComesBack) {
    OpenSysopTerminalOn(slave, slave);
    std::string first = Clear + FullRepaint(LocalScreen());
    EXPECT_EQ(Next(first), first);
    ConsoleWrite("Shelling\r\n", 24);
    SuspendSysopTerminal();
    // Unlike Restore, the hand-over only resets the colours and shows the cursor, which stays at
    // row 2, column 1 below the text.
    std::string handOver = Hide + "Shelling\x1b[2;1H" + Show + "\x1b[0m\x1b[?25h";
    EXPECT_EQ(Next(handOver), handOver);
    ExpectModesAsFound();
    EXPECT_EQ(SysopKeyboardFd(), -1);
    DrawSysopScreen();  // the shell owns the terminal now
    EXPECT_EQ(ReadMaster(pty, 1, 200), "");

    ConsoleWrite("Back", 24);
    ResumeSysopTerminal();
    ExpectRaw();
    EXPECT_EQ(SysopKeyboardFd(), slave);
    // What the shell left on the terminal is unknown, so a repaint of everything is expected and
    // not just "Back".
    std::string repaint = Clear + FullRepaint(LocalScreen());
    EXPECT_EQ(Next(repaint), repaint);
}

TEST_F(SysopTerminalOnPty, ReportBeforeTheLineIsWrittenOnTheScreen) {
    OpenSysopTerminalOn(slave, slave);
    std::string first = Clear + FullRepaint(LocalScreen());
    EXPECT_EQ(Next(first), first);
    // Leaves a blue background and a cursor in mid-row, so the report has to start from a fresh
    // screen to pass the row checks.
    ConsoleWrite("\x1b[44mold text", 24);
    WritePlainReport({"Drop file not found", "", "  C:\\BBS\\DORINFO1.DEF"});
    EXPECT_EQ(ScreenRowText(LocalScreen(), 0), "Drop file not found" + std::string(61, ' '));
    EXPECT_EQ(ScreenRowText(LocalScreen(), 1), std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(LocalScreen(), 2), "  C:\\BBS\\DORINFO1.DEF" + std::string(59, ' '));
    EXPECT_EQ(LocalCursorRow(), 3);
    EXPECT_EQ(LocalCursorColumn(), 0);
    EXPECT_NE(ReadMasterUntil(pty, "Drop file not found").find("Drop file not found"), std::string::npos);
}

namespace {

/// Runs body in a child process and gives its wait status.
template <typename Body>
int InChild(Body body) {
    std::fflush(nullptr);  // nothing of the test's own output is left for the child to write
    pid_t child = fork();
    if (child == 0) {
        body();
        // Reached only when body returns, so status 99 means the expected ending did not come.
        // _exit keeps the child from running the test program's own exit handlers.
        _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

}  // namespace

TEST_F(SysopTerminalOnPty, EndingSignalsRestoreTheTerminalThenEndTheDoor) {
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        int status = InChild([&] {
            OpenSysopTerminalOn(slave, slave);
            raise(signalNumber);
            // The handler only notes the signal: the ending comes in the
            // door's next wait.
            SleepUntilTick(UnwrappedTicks() + 5 * int64_t(TicksPerSecond));
        });
        // The door must die of the signal itself, so that its parent sees that and not an exit
        // status. If the wait ran out instead, the child would exit with 99 and fail here.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        // The child drew its own copy of the screen; the parent's is still the same blank one, so
        // it can serve for the expected bytes.
        std::string expected = Clear + FullRepaint(LocalScreen()) + Restore;
        EXPECT_EQ(Next(expected), expected);
        ExpectModesAsFound();
    }
}

TEST_F(SysopTerminalOnPty, WithAnExitStatusSetTheEndingSignalsEndTheDoorWithIt) {
    for (int signalNumber : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        int status = InChild([&] {
            // Set before the signal is raised, this turns the ending into a normal exit with
            // status 2, for SIGQUIT as well.
            EndSignalsWithStatus(2);
            OpenSysopTerminalOn(slave, slave);
            raise(signalNumber);
            // The handler only notes the signal: the ending comes in the
            // door's next wait.
            SleepUntilTick(UnwrappedTicks() + 5 * int64_t(TicksPerSecond));
        });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 2);
        std::string expected = Clear + FullRepaint(LocalScreen()) + Restore;
        EXPECT_EQ(Next(expected), expected);
        ExpectModesAsFound();
    }
}

TEST_F(SysopTerminalOnPty, HangupOfAnOpenLineIsTheCallersAndExitRestores) {
    PtyPair line;
    ASSERT_TRUE(OpenPtyPair(line));
    int status = InChild([&] {
        // Set in the child only, so the test program's environment does not change.
        setenv("VARNIX_COM1", line.SlavePath.c_str(), 1);
        if (SerialOpen(1, 0) != 0 || SerialCarrierLost() != 0) _exit(2);
        OpenSysopTerminalOn(slave, slave);
        raise(SIGHUP);
        // Still running: the line counts as hung up, and exit gives the
        // terminal back.
        std::exit(SerialCarrierLost() == 1 ? 0 : 3);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // 2 means the line did not open with its carrier up, 3 that the hangup was not counted as a
    // lost carrier.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string expected = Clear + FullRepaint(LocalScreen()) + Restore;
    EXPECT_EQ(Next(expected), expected);
    ExpectModesAsFound();
}

TEST_F(SysopTerminalOnPty, StandardDescriptorsAreTheSysopsUnlessTheLineHasThem) {
    struct Case {
        bool LineUsesStandardIo;
        int Expected;  // drawn * 2 + keyboard on 0
    } cases[] = {{false, 3}, {true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.LineUsesStandardIo);
        int status = InChild([&] {
            dup2(slave, 0);
            dup2(slave, 1);
            OpenSysopTerminal(c.LineUsesStandardIo);
            int seen = (SysopScreenDrawn() ? 2 : 0) + (SysopKeyboardFd() == 0 ? 1 : 0);
            termios modes{};
            tcgetattr(0, &modes);
            bool raw = (modes.c_lflag & ICANON) == 0;
            // The modes must agree with the case: raw only if the terminal was taken. A mismatch
            // adds 10, so 13 means drawn and read from but not raw, and never equals an expected
            // value.
            _exit(raw == (c.Expected != 0) ? seen : 10 + seen);
        });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.Expected);
        if (c.Expected != 0) {
            std::string expected = Clear + FullRepaint(LocalScreen());
            EXPECT_EQ(Next(expected), expected);
        }
        tcsetattr(slave, TCSANOW, &original);  // _exit left the child's modes behind
    }
}

TEST(PlainReport, WithoutADrawnScreenTheLinesGoToStandardOutput) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The child is waited for before the pipe is read, which works because the few lines fit in
    // the pipe's buffer.
    int status = InChild([&] {
        dup2(pipeFds[1], 1);
        OpenSysopTerminalOn(-1, 1);  // standard output is a pipe: nothing is drawn
        WritePlainReport({"Drop file not found", "", "C:\\BBS\\DORINFO1.DEF"});
        // _exit flushes no stdio buffers, so the report must already have been written out by now.
        _exit(SysopScreenDrawn() ? 1 : 0);
    });
    // The read loop ends only when every write end is closed; with this one open it would wait
    // forever.
    close(pipeFds[1]);
    std::string output;
    char buffer[256];
    ssize_t count;
    while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, size_t(count));
    close(pipeFds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(output, "Drop file not found\n\nC:\\BBS\\DORINFO1.DEF\n");
}

}  // namespace varnix
