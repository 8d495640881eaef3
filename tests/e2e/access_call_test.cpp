// Whole calls through a pseudo-terminal as the caller's line: what the caller
// receives byte for byte, and the files the call leaves behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "door/exit_status.h"
#include "tests/support/call_fixture.h"
#include "tests/support/list_tool_run.h"

namespace varnix {

namespace {

// Runs the built door as a separate process and compares what the caller's line received with byte
// strings put together by the helpers below. Each test lays out its own directory with a
// configuration, a names list, a drop file and, where it matters, an exit program. It then starts
// the door, answers the key prompt if there is one, and waits for the exit status. Only after that
// does it look for the traces left behind: EXIT.RAN from the exit program, Varnix.ERR from a
// failure. The layout has to be complete before the door starts, and since no directory is shared,
// one call cannot affect another.
const std::string AnsiClear = "\x1b[0m\x1b[2J";
// The colour reset that closes an ANSI call in which the door itself comes to its end. It is
// missing when the exit program has taken the door's place, and for a caller without ANSI, so its
// presence or absence is part of what the tests check.
const std::string Reset = "\x1b[0m\r\n";

// The moderator's name is fixed in the text, so a test that uses this must configure Jane Doe.
// firstName is the form the door prints, "John", even where the drop file holds "JOHN" or "john".
// The last line doubles as the prompt that tests wait for before they send a key.
std::string DenyRefusalBytes(const std::string& firstName) {
    // The count constructor gives five BEL bytes, and starting with a std::string makes the rest
    // of the chain string concatenation. The blank before some line ends belongs to the expected
    // bytes; trimming it breaks the exact comparison.
    return std::string(5, '\x07') + "\x1b[32m\r\n" + "Sorry " + firstName +
           ", you may NOT access this door. \r\n" + " \r\n" +
           "If you feel this action is mistaken or you wish to discuss it.\r\n" +
           "Then, feel free to leave a message in the main board to the\r\n" +
           "moderator of this door, who is Jane Doe.\r\n" + " \r\n" + "Press a key to continue\r\n";
}

// The wording of the deny refusal with other colours: no green at the start, a line holding one
// blank instead, then white text with the name in red and the advice in red. The two forms are
// kept apart so that a door using the wrong one for its mode fails.
std::string AllowRefusalBytes(const std::string& firstName) {
    return std::string(5, '\x07') + " \r\n" + "\x1b[37mSorry \x1b[31m" + firstName +
           "\x1b[37m, you may NOT access this door. \r\n" + " \r\n" +
           "\x1b[31mIf you feel this action is mistaken or you wish to discuss it.\r\n" +
           "Then, feel free to leave a message in the main board to the\r\n" +
           "moderator of this door, who is Jane Doe.\r\n" + " \r\n" + "Press a key to continue\r\n";
}

// A deny list admits those who are not on it, so denyForm true gives "You weren't on the list
// John"; an allow list admits those who are, giving "You were on the list John".
std::string AdmissionBytes(bool denyForm, const std::string& firstName) {
    return LineEnds(2) + "\x1b[32m" + (denyForm ? "You weren't" : "You were") + " on the list " +
           firstName + ", enjoy the game.\r\n";
}

std::string CallerIntro() { return AnsiClear + IntroductionBytes("Jane Doe", "John"); }

// Keeps the process together with its status, because the line's output is still read after the
// door has ended. ExitCode stays -1 until WaitDoorExit has given a result.
struct Call {
    DoorProcess Door;
    int ExitCode = -1;
};

// Keys are sent only when a text to wait for is given: with an empty `after`, keysAfter is ignored
// and the call must end unaided. A prompt that never comes is recorded with EXPECT, as
// googletest's ASSERT macros cannot be used in a function that returns a value; the run then still
// goes on to the exit.
Call RunToEnd(CallFixture& dir, const std::string& keysAfter = "", const std::string& after = "") {
    Call call;
    call.Door = StartDoor(dir.CallOptions());
    if (!after.empty()) {
        EXPECT_TRUE(WaitForLine(call.Door, after)) << LineOutput(call.Door);
        SendToLine(call.Door, keysAfter);
    }
    call.ExitCode = WaitDoorExit(call.Door);
    return call;
}

}  // namespace

TEST(AccessCall, DenyListAdmitsAnUnlistedCaller) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Mary Major", "Bob Roe"});
    dir.WriteDorinfo("JOHN", "SMITH");
    Call call = RunToEnd(dir);
    EXPECT_EQ(call.ExitCode, 0);
    EXPECT_EQ(LineOutput(call.Door), CallerIntro() + AdmissionBytes(true, "John") + LineEnds(83) + Reset);
    EXPECT_FALSE(dir.Exists("Varnix.ERR"));
}

TEST(AccessCall, EmptyAndMissingListsUnderBothModes) {
    // Mode 1 is the deny list and mode 2 the allow list. With no names in it, a deny list lets
    // everyone in and an allow list nobody, and a list file that does not exist must count as an
    // empty one.
    struct Case {
        const char* Mode;
        bool ListExists;
        bool Admitted;
    } cases[] = {{"1", true, true}, {"1", false, true}, {"2", true, false}, {"2", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.Mode + (c.ListExists ? " empty list" : " no list"));
        CallFixture dir;
        dir.WriteConfig("Jane Doe", c.Mode);
        if (c.ListExists) dir.WriteList({});
        dir.WriteDorinfo("JOHN", "SMITH");
        dir.WriteExitProgram();
        // An admitted caller meets no key prompt, so the empty text keeps RunToEnd from waiting
        // for one and the "x" is never sent.
        Call call = RunToEnd(dir, "x", c.Admitted ? "" : "Press a key to continue\r\n");
        EXPECT_EQ(call.ExitCode, 0);
        if (c.Admitted)
            EXPECT_EQ(LineOutput(call.Door),
                      CallerIntro() + AdmissionBytes(true, "John") + LineEnds(83) + Reset);
        else
            EXPECT_EQ(LineOutput(call.Door), CallerIntro() + AllowRefusalBytes("John") + LineEnds(83));
        // The check only reads: a missing list stays missing.
        EXPECT_EQ(dir.Exists("NAMES.LST"), c.ListExists);
        // Read gives "" for a missing file as well as for an empty one, which is why the existence
        // of the list is compared separately.
        EXPECT_EQ(dir.Read("NAMES.LST"), "");
        // The exit program must run for the refused and for nobody else.
        EXPECT_EQ(dir.Exists("EXIT.RAN"), !c.Admitted);
    }
}

TEST(AccessCall, DenyListRefusesAListedCallerInAnyLetterCaseAndStartsTheExitProgram) {
    CallFixture dir;
    dir.WriteConfig();
    // The list has the name in capitals and the drop file in small letters, so a match shows that
    // case is ignored, while the expected "John" shows that the door sets the capitals itself.
    dir.WriteList({"Mary Major", "JOHN SMITH", "Bob Roe"});
    dir.WriteDorinfo("john", "smith");
    dir.WriteExitProgram();
    Call call = RunToEnd(dir, "k", "Press a key to continue\r\n");
    EXPECT_EQ(call.ExitCode, 0);
    // The exit program took the door's place: no reset, no return to the BBS.
    EXPECT_EQ(LineOutput(call.Door), CallerIntro() + DenyRefusalBytes("John") + LineEnds(83));
    EXPECT_EQ(dir.Read("EXIT.RAN"), "0\n");  // started with no arguments
}

TEST(AccessCall, AllowListAdmitsAListedCallerWithoutAPause) {
    CallFixture dir;
    dir.WriteConfig("Jane Doe", "2");
    dir.WriteList({"john smith"});
    dir.WriteDorinfo("JOHN", "SMITH");
    // No key is given here: the call has to reach its end without one, or the wait for the exit
    // fails.
    Call call = RunToEnd(dir);
    EXPECT_EQ(call.ExitCode, 0);
    EXPECT_EQ(LineOutput(call.Door), CallerIntro() + AdmissionBytes(false, "John") + LineEnds(83) + Reset);
}

TEST(AccessCall, NamesThatAreNotTheSameNameDoNotMatch) {
    // (A leading blank or a doubled blank is no other name: see name_match_test.)
    CallFixture dir;
    dir.WriteConfig();
    // Near misses for "John Smith": the blank left out, the blank moved, the first name alone, a
    // longer name with the same beginning, and a tab in place of the blank. On a deny list a
    // single false match would turn the expected admission into a refusal.
    dir.WriteList({"JohnSmith", "John S mith", "John", "John Smithers", "John\tSmith"});
    dir.WriteDorinfo("JOHN", "SMITH");
    Call call = RunToEnd(dir);
    EXPECT_EQ(LineOutput(call.Door), CallerIntro() + AdmissionBytes(true, "John") + LineEnds(83) + Reset);
}

TEST(AccessCall, ADenyListBeyondNineHundredNinetyNineNamesStillRefusesEveryListedCaller) {
    CallFixture dir;
    dir.WriteConfig();
    std::vector<std::string> names;
    for (int i = 1; i <= 1500; ++i) names.push_back("Caller Number" + std::to_string(i));
    // The caller comes after 1500 other names, as entry 1501, so a reader that stopped at 999
    // entries would not find him and would let him in.
    names.push_back("John Smith");
    dir.WriteList(names);
    dir.WriteDorinfo("JOHN", "SMITH");
    dir.WriteExitProgram();
    Call call = RunToEnd(dir, "k", "Press a key to continue\r\n");
    EXPECT_EQ(LineOutput(call.Door), CallerIntro() + DenyRefusalBytes("John") + LineEnds(83));
    EXPECT_TRUE(dir.Exists("EXIT.RAN"));
}

// No exit program is written, so the start fails after the refusal has been shown and answered.
// The door is then still running: it adds the report, resets the colours and ends with its own
// status, unlike a call that the exit program takes over.
TEST(AccessCall, MissingExitProgramIsErrorFiftyThreeInSectionSevenHundred) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"John Smith"});
    dir.WriteDorinfo("JOHN", "SMITH");
    Call call = RunToEnd(dir, "k", "Press a key to continue\r\n");
    EXPECT_EQ(call.ExitCode, NotAdmittedExit);
    EXPECT_EQ(LineOutput(call.Door), CallerIntro() + DenyRefusalBytes("John") + LineEnds(83) +
                                         ErrorReportBytes(53, 700) + Reset);
    std::string log = dir.Read("Varnix.ERR");
    // regex_match has to cover the whole file, so this also proves that exactly one line was
    // logged. Date and time are matched by shape because they differ on each run.
    EXPECT_TRUE(std::regex_match(
        log, std::regex("Varnix ERROR  53  AT LINE  700  ON \\d\\d-\\d\\d-\\d{4} AT \\d\\d:\\d\\d:\\d\\d\r\n")))
        << log;
}

TEST(AccessCall, ExitProgramThatCannotRunIsReported) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"John Smith"});
    dir.WriteDorinfo("JOHN", "SMITH");
    dir.Write("zedodezo.exe", "not a program\n");  // found whatever its case, but not runnable
    Call call = RunToEnd(dir, "k", "Press a key to continue\r\n");
    EXPECT_EQ(call.ExitCode, NotAdmittedExit);
    // Error 70, where a missing program gives 53, shows that the file was found under its
    // small-letter name and failed only when it was to be started.
    EXPECT_NE(LineOutput(call.Door).find("Error 70 in line 700\r\n"), std::string::npos);
}

TEST(AccessCall, ARefusedCallerWhoHangsUpAtTheKeyReturnsToTheBbs) {
    CallFixture dir;
    dir.WriteRefusedCaller();
    DoorProcess door = StartDoor(dir.CallOptions());
    ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n"));
    HangUpLine(door);
    EXPECT_EQ(WaitDoorExit(door, 10000), NotAdmittedExit);
    // WriteRefusedCaller lays out an exit program too, so a missing EXIT.RAN means that the door
    // did not start it, not that there was none to start.
    EXPECT_FALSE(dir.Exists("EXIT.RAN"));
}

TEST(AccessCall, ConfigurationFailuresAreReportedAndLogged) {
    // Each case breaks the reading of the configuration in another way: no file, no fourth line
    // for the list mode, no name before the slash, and a directory that does not exist. Error and
    // Section are the two numbers expected both on the caller's screen and in the log.
    struct Case {
        const char* Name;
        const char* Config;  // nullptr: no file
        std::vector<std::string> Args;
        int Error, Section;
    } cases[] = {
        {"missing file", nullptr, {"VARNIX1.CFG", "/DORINFO1.DEF"}, 53, 200},
        {"three lines", "Jane Doe\r\nNAMES.LST\r\n\r\n", {"VARNIX1.CFG", "/DORINFO1.DEF"}, 62, 200},
        {"slash first", "x", {"/DORINFO1.DEF"}, 5, 200},
        {"missing directory", nullptr, {"NOWHERE\\VARNIX1.CFG", "/DORINFO1.DEF"}, 76, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CallFixture dir;
        if (c.Config) dir.Write("VARNIX1.CFG", c.Config);
        dir.WriteDorinfo("JOHN", "SMITH");
        DoorRunOptions options = dir.CallOptions();
        options.Args = c.Args;
        DoorProcess door = StartDoor(options);
        EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
        // The introduction is absent because the call fails before there is a moderator's name to
        // show.
        EXPECT_EQ(LineOutput(door), AnsiClear + ErrorReportBytes(c.Error, c.Section) + Reset);
        std::string log = dir.Read("Varnix.ERR");
        std::string expected = "Varnix ERROR  " + std::to_string(c.Error) + "  AT LINE  " +
                               std::to_string(c.Section) + "  ON ";
        // Only the part before the time stamp is compared. On a shorter or empty log, substr gives
        // what there is, so the check fails without throwing.
        EXPECT_EQ(log.substr(0, expected.size()), expected);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    }
}

TEST(AccessCall, EachFailureAppendsOneLineToTheLog) {
    CallFixture dir;
    dir.WriteDorinfo("JOHN", "SMITH");
    const std::string earlier = "Varnix ERROR  53  AT LINE  200  ON 12-21-1992 AT 16:05:09\r\n";
    dir.Write("Varnix.ERR", earlier);
    // No configuration was written, so this call is certain to fail and log a line of its own
    // behind the earlier one.
    DoorProcess door = StartDoor(dir.CallOptions());
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    std::string log = dir.Read("Varnix.ERR");
    EXPECT_EQ(log.substr(0, earlier.size()), earlier);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST(AccessCall, BadModeForACallerIsErrorNinetyAfterTheIntroduction) {
    CallFixture dir;
    // Mode 3 is neither list mode. The file itself reads well, so the introduction still appears,
    // and the error comes where the caller would be admitted or refused.
    dir.WriteConfig("Jane Doe", "3");
    dir.WriteList({"John Smith"});
    dir.WriteDorinfo("JOHN", "SMITH");
    Call call = RunToEnd(dir);
    EXPECT_EQ(call.ExitCode, NotAdmittedExit);
    EXPECT_EQ(LineOutput(call.Door), CallerIntro() + ErrorReportBytes(90, 600) + Reset);
}

TEST(AccessCall, ACallerWithoutAnsiGetsPlainText) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({});
    // The last argument turns ANSI off: form feeds then stand where the clearing sequences would
    // be, and neither colours nor the final reset are sent.
    dir.WriteDorinfo("JOHN", "SMITH", "COM1", "0");
    Call call = RunToEnd(dir);
    EXPECT_EQ(LineOutput(call.Door),
              "\x0c\x0c" + LineEnds(2) +
                  "The purpose of this door is to provide the ability of a door\r\n"
                  "moderator (in this case it is Jane Doe) to lock out \r\n"
                  "individuals from using a particular door.\r\n \r\nVarnix: Jane Doe\r\n \r\n"
                  "John, please wait while I verify your access.\r\n \r\n" +
                  LineEnds(2) + "You weren't on the list John, enjoy the game.\r\n" + LineEnds(83));
}

TEST(AccessCall, TheConfigurationMayBeGivenByAPathOfDirectories) {
    // The list, the logs and the exit program stay in the door's directory;
    // the configuration and the drop file lie elsewhere.
    struct Case {
        const char* what;
        // The fixture's path is not known until the case runs, so each case holds a function that
        // builds its arguments from it. Lambdas without captures convert to this pointer type.
        std::vector<std::string> (*args)(const std::string& dir);
    } cases[] = {
        {"both absolute", [](const std::string& dir) {
             return std::vector<std::string>{dir + "/Gate/VARNIX1.CFG", "/" + dir + "/Node1/DORINFO1.DEF"};
         }},
        {"the configuration relative, the drop file here",
         [](const std::string&) { return std::vector<std::string>{"Gate/VARNIX1.CFG", "/Node1/DORINFO1.DEF"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({"John Smith"});
        dir.WriteDorinfo("JOHN", "SMITH");
        dir.WriteExitProgram();
        // The files are copied and the originals removed, so a door that still looked for them in
        // its own directory would fail.
        dir.Write("Gate/VARNIX1.CFG", dir.Read("VARNIX1.CFG"));
        dir.Write("Node1/DORINFO1.DEF", dir.Read("DORINFO1.DEF"));
        std::remove((dir / "VARNIX1.CFG").c_str());
        std::remove((dir / "DORINFO1.DEF").c_str());
        DoorRunOptions options = dir.CallOptions();
        options.Args = c.args(dir.Path);
        Call call;
        call.Door = StartDoor(options);
        EXPECT_TRUE(WaitForLine(call.Door, "Press a key to continue\r\n")) << LineOutput(call.Door);
        SendToLine(call.Door, "k");
        call.ExitCode = WaitDoorExit(call.Door);
        EXPECT_EQ(LineOutput(call.Door), CallerIntro() + DenyRefusalBytes("John") + LineEnds(83));
        EXPECT_TRUE(dir.Exists("EXIT.RAN"));
        EXPECT_FALSE(dir.Exists("Varnix.ERR")) << dir.Read("Varnix.ERR");
    }
}

// An ordinary call looks at each file it reads once and opens it once: the
// drop file, the configuration, the list, and the notes file and record
// that may lie beside the list (each looked for once, whether or not it is
// there, for the name and every other check of the call alike). The
// system's own trace (strace) of the door's calls on files says so.
TEST(AccessCall, AnOrdinaryCallLooksAtEachFileOnce) {
    if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed (scripts/setup.sh)";
    // DOOR.SYS in its 52-line layout: the caller's handle on line 36, which
    // the deny list is read for too.
    std::string doorSys = "COM1:\n38400\n8\n1\n38400\nY\nY\nY\nY\nMary Major\n";
    for (int line = 11; line <= 18; ++line) doorSys += "0\n";
    doorSys += "45\nGR\n";
    for (int line = 21; line <= 35; ++line) doorSys += "0\n";
    doorSys += "Polly Peach\n";
    for (int line = 37; line <= 52; ++line) doorSys += "0\n";
    struct Case {
        const char* what;
        bool record;
        const char* drop;
    };
    for (const Case& c : {Case{"a list alone", false, "DORINFO1.DEF"}, Case{"a list with a record", true, "DORINFO1.DEF"},
                          Case{"a caller with a handle", true, "DOOR.SYS"}}) {
        SCOPED_TRACE(c.what);
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({"John Smith"});
        dir.WriteDorinfo("MARY", "MAJOR");
        dir.Write("DOOR.SYS", doorSys);
        dir.WriteExitProgram();
        if (c.record) {
            // Adding a name with a reason makes the record beside the list. It is done before the
            // traced start, so the tool's own file calls are not counted.
            ToolRun added = RunList(dir.Path, {"NAMES.LST", "add", "Ann Other", "--reason", "a note"});
            ASSERT_EQ(added.Status, 0) << added.Err;
        }
        // A wrapper stands in for the door: exec makes strace take the shell's place, and "$@"
        // hands on the door's arguments unchanged.
        dir.Write("traced-door", "#!/bin/sh\nexec strace -qq -o '" + (dir / "TRACE") +
                                     "' -e trace=%file,%stat '" + VARNIX_BINARY + "' \"$@\"\n");
        ASSERT_EQ(chmod((dir / "traced-door").c_str(), 0755), 0);
        DoorRunOptions options = dir.CallOptions();
        options.Args = {"VARNIX1.CFG", std::string("/") + c.drop};
        options.Program = dir / "traced-door";
        Call call;
        call.Door = StartDoor(options);
        call.ExitCode = WaitDoorExit(call.Door);
        EXPECT_NE(LineOutput(call.Door).find("enjoy the game"), std::string::npos) << LineOutput(call.Door);
        std::ifstream in(dir / "TRACE");
        std::stringstream trace;
        trace << in.rdbuf();
        // Without this, an empty trace would give counts of 0 and pass the upper limits below.
        ASSERT_FALSE(trace.str().empty());
        struct Count {
            int Looks = 0, Opens = 0;
        };
        // A name counts only when the closing quote follows it directly, so "NAMES.LST" does not
        // pick up "NAMES.LST.notes" or "NAMES.LST.db". It may stand alone or after a slash.
        auto countOf = [&](const std::string& name) {
            Count count;
            std::istringstream lines(trace.str());
            for (std::string line; std::getline(lines, line);) {
                if (line.find("\"" + name + "\"") == std::string::npos && line.find("/" + name + "\"") == std::string::npos)
                    continue;
                if (line.rfind("execve(", 0) == 0) continue;  // its command line names them
                if (line.rfind("openat(", 0) == 0 || line.rfind("open(", 0) == 0) ++count.Opens;
                else ++count.Looks;
            }
            return count;
        };
        for (const char* name : {c.drop, "VARNIX1.CFG", "NAMES.LST", "NAMES.LST.notes"}) {
            const Count count = countOf(name);
            EXPECT_LE(count.Looks, 1) << name << "\n" << trace.str();
            EXPECT_LE(count.Opens, 1) << name << "\n" << trace.str();
        }
        const Count list = countOf("NAMES.LST");
        // The loop above would accept a list that was never opened; this demands that it was read,
        // exactly once.
        EXPECT_EQ(list.Opens, 1) << trace.str();
        // The record: our one look before SQLite opens it (SQLite then
        // looks at its own files as it does).
        EXPECT_EQ(countOf("NAMES.LST.db").Opens, c.record ? 1 : 0) << trace.str();
    }
}

}  // namespace varnix
