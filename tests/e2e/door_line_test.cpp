// The door on a real line: the exact bytes a caller receives for the fixed
// screens, the three ways a line reaches the door, and a line that drops.
#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "door/exit_status.h"
#include "tests/support/call_fixture.h"

namespace varnix {

namespace {

// Eight bytes: a four-byte attribute reset, then a four-byte screen clear. Tests that compare a
// prefix of the line's output depend on this length.
const std::string AnsiClear = "\x1b[0m\x1b[2J";

// Builds the usage screen without the clears before it or the attribute reset after it, since
// those two depend on the caller's graphics setting. Each doubled backslash in the source is a
// single byte on the line, so the pointers line up under the command they explain only once sent.
std::string UsageBytes() {
    return LineEnds(2) +
           "Varnix requires command line parameters;\r\n"
           "\r\n"
           "Varnix12 varnix1.cfg /dorinfo1.def\r\n"
           "\\        \\           \\\r\n"
           " exe file \\           \\\r\n"
           "           config file \\\r\n"
           "                        BBS drop file\r\n"
           "\r\n"
           " Don't forget the spaces and the backslash\r\n"
           "\r\n";
}

}  // namespace

TEST(DoorLine, UsageGoesToARemoteCallerOnEveryKindOfLine) {
    struct Case {
        const char* Name;
        bool Stdio;
        const char* Graphics;
        // The whole output, compared byte for byte. With graphics "1" it is two ANSI clears, the
        // text, then a reset and a line end; with "0" each clear is a single form feed and nothing
        // follows the text.
        std::string Expected;
    } cases[] = {
        {"device, ANSI", false, "1", AnsiClear + AnsiClear + UsageBytes() + "\x1b[0m\r\n"},
        {"device, no ANSI", false, "0", "\x0c\x0c" + UsageBytes()},
        {"stdio, ANSI", true, "1", AnsiClear + AnsiClear + UsageBytes() + "\x1b[0m\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CallFixture dir;
        dir.WriteDorinfo("JOHN", "SMITH", "COM1", c.Graphics);
        DoorRunOptions options = dir.CallOptions();
        options.Args = {"dorinfo1.def"};  // no "/": the usage text follows the drop file
        options.LineOnStdio = c.Stdio;
        DoorProcess door = StartDoor(options);
        EXPECT_EQ(WaitDoorExit(door), 0);
        EXPECT_EQ(LineOutput(door), c.Expected);
    }
}

// Plays a refused caller's call from first byte to last on a socket. A refusal is still an orderly
// end: the exit status is 0 and EXIT.RAN appears, unlike a lost line, which ends with
// NotAdmittedExit.
TEST(DoorLine, AWholeCallOverAnInheritedSocket) {
    CallFixture dir;
    dir.WriteRefusedCaller();
    DoorRunOptions options = dir.CallOptions();
    options.LineOnSocket = true;
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n"));
    // Two clears of 8 bytes each make the 16 compared here.
    EXPECT_EQ(LineOutput(door).substr(0, 16), AnsiClear + AnsiClear);
    // Five bells in a row, wherever they fall in the output received up to the prompt.
    EXPECT_NE(LineOutput(door).find(std::string(5, '\x07')), std::string::npos);
    SendToLine(door, "k");
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_TRUE(dir.Exists("EXIT.RAN"));
}

// Closing the socket at the menu prompt must end the door by itself: no key is sent after the
// hang-up, so a door that missed the closure would still be waiting when the time limit runs out.
TEST(DoorLine, ASocketThatClosesIsACarrierLoss) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteDorinfo("JANE", "DOE");
    DoorRunOptions options = dir.CallOptions();
    options.FakeTime = "";
    options.LineOnSocket = true;
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, "Your selection: "));
    HangUpLine(door);
    EXPECT_EQ(WaitDoorExit(door, 10000), NotAdmittedExit);
}

TEST(DoorLine, AnEmptyCommandLineIsALocalCallThatShowsTheUsageOnTheSysopsScreenOnly) {
    CallFixture dir;
    DoorRunOptions options = dir.CallOptions();
    options.Args = {};
    options.SysopTerminal = true;
    DoorProcess door = StartDoor(options);
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_EQ(LineOutput(door), "");
    std::string screen = SysopText(door);
    // Looks for separate fragments instead of the exact bytes, so the test does not depend on how
    // the sysop's screen is laid out or drawn between them.
    for (const char* word : {"Varnix", "parameters;", "/dorinfo1.def", "backslash", "Returning to BBS..."})
        EXPECT_NE(screen.find(word), std::string::npos) << word;
}

TEST(DoorLine, BellsGoToTheCallerOnly) {
    CallFixture dir;
    dir.WriteRefusedCaller();
    DoorRunOptions options = dir.CallOptions();
    options.SysopTerminal = true;
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n"));
    // Both sides must have shown the prompt before the key goes out. Without this wait, the later
    // check that the sysop got no bell could pass merely because that screen had not been drawn
    // yet.
    ASSERT_TRUE(WaitForSysop(door, "Press a key to continue"));
    SendToLine(door, " ");
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_NE(LineOutput(door).find(std::string(5, '\x07')), std::string::npos);
    EXPECT_EQ(SysopOutput(door).find('\x07'), std::string::npos);
}

TEST(DoorLine, ACallersEscapeSequencesNeverReachTheSysopsTerminal) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteDorinfo("JANE", "DOE");  // the moderator: the name prompt echoes what is typed
    DoorRunOptions options = dir.CallOptions();
    options.SysopTerminal = true;
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, "Your selection: "));
    SendToLine(door, "1");
    // Cursor left by 35 columns, which the name prompt sends. Waiting for it makes sure the next
    // bytes are taken as a name and not as menu keys.
    ASSERT_TRUE(WaitForLine(door, "\x1b[35D"));
    // A window title sequence ended by a bell, a cursor position query that a terminal would
    // answer as if typed, and a screen clear begun with the one-byte form of ESC [. The literal is
    // split after \x9b because a hex escape takes in every hex digit that follows, so the 2 would
    // become part of it. The final \r enters the name.
    SendToLine(door, "\x1b]0;owned\x07\x1b[6n\x9b" "2J\r");
    ASSERT_TRUE(WaitForLine(door, "has been added to the list."));
    // The search starts at the confirmation text. From the beginning it would match the menu
    // prompt already shown before the name was typed, and "e" could be sent too early.
    ASSERT_TRUE(WaitForLine(door, "Your selection: ", 10000, LineOutput(door).find("has been added")));
    SendToLine(door, "e");
    EXPECT_EQ(WaitDoorExit(door), 0);
    std::string sysop = SysopOutput(door);
    // Searched without its ESC, so dropping only the escape byte and showing the rest would fail
    // too.
    EXPECT_EQ(sysop.find("]0;"), std::string::npos);
    EXPECT_EQ(sysop.find("\x1b[6n"), std::string::npos);
    EXPECT_EQ(sysop.find('\x07'), std::string::npos);
}

TEST(DoorLine, WithTheLineOnStandardIoTheCallersBytesAreNeverSysopKeys) {
    CallFixture dir;
    dir.WriteRefusedCaller();
    DoorRunOptions options = dir.CallOptions();
    options.LineOnStdio = true;
    DoorProcess door = StartDoor(options);
    ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n"));
    // Alt+H as a terminal sends it: from the caller it is only a key.
    SendToLine(door, "\x1bh");
    EXPECT_EQ(WaitDoorExit(door), 0);
    // The sysop's hang-up command would have put this text on the line. Its absence, with EXIT.RAN
    // present, shows that the call went on to its normal end.
    EXPECT_EQ(LineOutput(door).find("Hanging Up"), std::string::npos);
    EXPECT_TRUE(dir.Exists("EXIT.RAN"));
    // Nothing but the call's own bytes: no screen drawing on the line.
    EXPECT_EQ(LineOutput(door).find("\x1b[H"), std::string::npos);
}

TEST(DoorLine, ACarrierLossEndsTheDoorPromptly) {
    for (bool stdio : {false, true}) {
        SCOPED_TRACE(stdio ? "stdio" : "device");
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteDorinfo("JANE", "DOE");
        DoorRunOptions options = dir.CallOptions();
        options.FakeTime = "";  // real time: the door must notice within about a second
        options.LineOnStdio = stdio;
        // With the line on standard input and output there is no place left for a sysop's
        // terminal, so the message on the sysop's screen is checked in the device pass only.
        options.SysopTerminal = !stdio;
        DoorProcess door = StartDoor(options);
        // A failed ASSERT leaves the whole test function, so a device pass that fails here also
        // skips the stdio pass.
        ASSERT_TRUE(WaitForLine(door, "Your selection: "));
        HangUpLine(door);
        EXPECT_EQ(WaitDoorExit(door, 10000), NotAdmittedExit);
        if (!stdio) {
            EXPECT_NE(SysopText(door).find("Communication"), std::string::npos);
        }
    }
}

TEST(DoorLine, ALineThatCannotBeOpenedIsReportedLoggedAndTheDoorReturns) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteDorinfo("JOHN", "SMITH", "COM2");
    DoorRunOptions options = dir.CallOptions();
    options.Env = {{"VARNIX_COM2", dir / "no-such-device"}};
    options.SysopTerminal = true;
    DoorProcess door = StartDoor(options);
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    EXPECT_NE(SysopText(door).find("COM2:"), std::string::npos) << SysopText(door);
    // The line is dated with the month the door ran in.
    const std::time_t now = std::time(nullptr);
    char month[3] = {};
    std::strftime(month, sizeof month, "%m", std::localtime(&now));
    EXPECT_EQ(dir.Read("Varnix.ERR").substr(0, 35), std::string("Varnix ERROR  53  AT LINE  0  ON ") + month);
}

TEST(DoorLine, APortAboveFourNeedsItsOwnSetting) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({});
    dir.WriteDorinfo("JOHN", "SMITH", "COM10");
    DoorRunOptions options = dir.CallOptions();
    // There is a caller's line, but on port 1. That gives the empty output below its meaning: a
    // door that fell back to port 1 would leave bytes there.
    options.CallerLine = true;
    DoorProcess unset = StartDoor(options);  // only VARNIX_COM1 is set
    EXPECT_EQ(WaitDoorExit(unset), NotAdmittedExit);
    EXPECT_EQ(LineOutput(unset), "");  // port 10 is never talked to on port 1
    EXPECT_NE(dir.Read("Varnix.ERR").find("AT LINE  0  ON"), std::string::npos);
}

// The runs share one directory and their order matters: the first three need DOOR.SYS to be
// missing, and only the last one finds it, cut short. The separate exit statuses tell a missing
// file from a short one.
TEST(DoorLine, BadDropFilesAreReportedBeforeTheLineIsOpened) {
    CallFixture dir;
    DoorRunOptions options = dir.CallOptions();
    options.Args = {"VARNIX1.CFG", "/DOOR.SYS"};
    DoorProcess door = StartDoor(options);
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    EXPECT_EQ(LineOutput(door), "");

    // With the line on standard input and output, the report stays off it.
    DoorRunOptions stdio = options;
    stdio.LineOnStdio = true;
    DoorProcess onStdio = StartDoor(stdio);
    EXPECT_EQ(WaitDoorExit(onStdio), NotAdmittedExit);
    EXPECT_EQ(LineOutput(onStdio), "");
    EXPECT_NE(DoorStderr(onStdio).find("ERROR: DOOR.SYS not found or BBS type not recognized\n"),
              std::string::npos);

    // So it does when the line is standard input by another name.
    DoorRunOptions byDescriptor = stdio;
    // Keeps the fixture from naming the line, so that the fd:0 setting on the next line is the one
    // the door goes by.
    byDescriptor.NameTheLine = false;
    byDescriptor.Env = {{"VARNIX_COM1", "fd:0"}};
    DoorProcess onFd0 = StartDoor(byDescriptor);
    EXPECT_EQ(WaitDoorExit(onFd0), NotAdmittedExit);
    EXPECT_EQ(LineOutput(onFd0), "");
    EXPECT_NE(DoorStderr(onFd0).find("ERROR: DOOR.SYS not found"), std::string::npos);

    // Three lines only, far fewer than a DOOR.SYS holds. The run below uses the first options
    // again, which the changes to the two copies have not touched.
    dir.Write("DOOR.SYS", "COM1:\r\n38400\r\n8\r\n");
    DoorProcess shortFile = StartDoor(options);
    EXPECT_EQ(WaitDoorExit(shortFile), ShortDropFileExit);
    EXPECT_EQ(LineOutput(shortFile), "");
}

TEST(DoorLine, StandardIoThatLeadsToNobodyEndsTheCallAtOnce) {
    struct Case {
        const char* What;
        const char* Drop;      ///< the drop file's name; DORINFO1.DEF says COM1
        bool Closed;           ///< standard input and output closed rather than /dev/null
        const char* Logged;    ///< what Varnix.LOG says standard input was; nullptr: the line is fd:0
    } cases[] = {
        {"/dev/null, VARNIX_COM1=stdio", "DORINFO1.DEF", false, "standard input is /dev/null"},
        {"closed, VARNIX_COM1=stdio", "DORINFO1.DEF", true, "standard input was not open"},
        {"/dev/null, DOOR32.SYS comm type 0", "DOOR32.SYS", false, "standard input is /dev/null"},
        {"/dev/null, VARNIX_COM1=fd:0", "DORINFO1.DEF", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteRefusedCaller();
        // Written in every case, but read only when the case names it on the command line. Its
        // leading 0 is the comm type, which puts the line on standard input and output without a
        // VARNIX_COM1 setting.
        dir.Write("DOOR32.SYS", "0\n0\n38400\nTest BBS\n7\nJohn Smith\nJSmith\n50\n45\n1\n1\n");
        DoorRunOptions options = dir.CallOptions();
        options.Args = {"VARNIX1.CFG", std::string("/") + c.Drop};
        options.CallerLine = false;
        // No pause is reached; and libfaketime, loaded before the door
        // runs, would take a closed descriptor's number for its own file.
        options.FakeTime = "";
        options.CloseStandardIo = c.Closed;
        // The DOOR32.SYS case gets no setting, as its drop file already says where the line is.
        // For the others, a null Logged selects fd:0 and anything else selects stdio.
        if (std::string(c.Drop) == "DORINFO1.DEF") options.Env = {{"VARNIX_COM1", c.Logged ? "stdio" : "fd:0"}};
        DoorProcess door = StartDoor(options);
        EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
        // These 30 characters stop just before "ON", so nothing after it is compared.
        EXPECT_EQ(dir.Read("Varnix.ERR").substr(0, 30), "Varnix ERROR  52  AT LINE  0  ");
        std::string log = dir.Read("Varnix.LOG");
        // The first case, for example, expects "the line for COM1 is standard input and output,
        // and standard input is /dev/null". The fd:0 case has its own wording, because there the
        // door judges a descriptor by number.
        std::string reason = c.Logged ? std::string("the line for COM1 is standard input and output, and ") + c.Logged
                                      : "descriptor 0 for COM1 is a device that is no terminal, not a line";
        EXPECT_NE(log.find("error 52 in section 0: " + reason), std::string::npos) << log;
        // Nobody was there to be introduced, checked or refused.
        EXPECT_EQ(log.find("John Smith"), std::string::npos) << log;
        EXPECT_FALSE(dir.Exists("EXIT.RAN"));
    }
}

}  // namespace varnix
