// The activity log through whole calls: which lines each kind of call
// leaves in Varnix.LOG and the status it ends with, and a log that cannot be
// written, which changes nothing about the call.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <functional>
#include <regex>

#include "door/exit_status.h"
#include "tests/support/call_fixture.h"

namespace varnix {

namespace {

// Runs one parameterised test over a table of calls and compares the events in Varnix.LOG with the
// lines each case expects. A case lays out its directory, acts on the running door, and names the
// exit status and the log lines. Events takes the time stamps off, so that the rest can be
// compared as plain text. A separate test runs the same call with and without a usable log and
// expects the caller to receive the same bytes.
const std::string KeyPrompt = "Press a key to continue\r\n";

/// The log's lines without their stamps; every stamp must be RFC 3339 with
/// an offset and every line end CR LF.
std::vector<std::string> Events(const std::string& log) {
    // The first group is the stamp, the second the event. The CR is required at the end, so a line
    // that ends in LF alone comes out as malformed.
    static const std::regex Line("(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d) (.*)\r");
    std::vector<std::string> events;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        std::smatch parts;
        // A line that does not fit is kept under a "malformed: " mark and not dropped, so the
        // comparison fails and shows it.
        if (std::regex_match(line, parts, Line))
            events.push_back(parts[2]);
        else
            events.push_back("malformed: " + line);
        // Steps over the LF. After the last line `at` is at or past the end, so a final line end
        // adds no empty event.
        at = end + 1;
    }
    return events;
}

/// What the test does once the door runs.
using Steps = std::function<void(DoorProcess&)>;

// `from` is the place in the output where the search starts, for a prompt that has already been
// shown earlier in the call. A failed ASSERT leaves only this helper; the steps that called it
// carry on.
void AnswerPrompt(DoorProcess& door, const std::string& prompt, const std::string& keys, size_t from = 0) {
    ASSERT_TRUE(WaitForLine(door, prompt, 10000, from)) << LineOutput(door);
    SendToLine(door, keys);
}

}  // namespace

// Layout runs before the door starts and Run while it is running. Expected holds the whole log in
// order, without stamps.
struct LogCase {
    const char* Name;
    std::function<void(CallFixture&)> Layout;
    Steps Run;
    std::vector<std::string> Expected;
    int Status;  // the exit status: the exit program's own (0) once it has run
    // Speeds up the door's clock tenfold so that its pauses pass quickly. It comes last so that a
    // case can leave it out; the idle case sets x50 to reach the inactivity limit sooner.
    std::string FakeTime = "+0 x10";
};

// googletest finds this by argument lookup, so it must stay in LogCase's namespace; without it a
// failure would show the struct as raw bytes.
void PrintTo(const LogCase& c, std::ostream* out) { *out << c.Name; }

const LogCase LogCases[] = {
    {"admitted by the deny list",
     [](CallFixture& d) { d.WriteConfig(); d.WriteList({"Mary Major"}); d.WriteDorinfo("JOHN", "SMITH"); },
     [](DoorProcess&) {},
     {"node 1 caller John Smith admitted by the deny list", "node 1 call ended: returned to the BBS"},
     0},
    {"refused by the allow list",
     [](CallFixture& d) {
         d.WriteConfig("Jane Doe", "2");
         d.WriteList({"Mary Major"});
         d.WriteDorinfo("JOHN", "SMITH");
         d.WriteExitProgram();
     },
     [](DoorProcess& door) { AnswerPrompt(door, KeyPrompt, "k"); },
     {"node 1 caller John Smith refused by the allow list", "node 1 starting the exit program ZEDODEZO.EXE"},
     0},
    {"the moderator adds and removes a name",
     [](CallFixture& d) { d.WriteConfig(); d.WriteList({"Mary Major"}); d.WriteDorinfo("JANE", "DOE"); },
     [](DoorProcess& door) {
         AnswerPrompt(door, "Your selection: ", "1");
         // A name is ended by CR, while a menu choice is one key. Typed in capitals, the name is
         // expected in the log as "Bob Roe".
         AnswerPrompt(door, "Name to add: ", "BOB ROE\r");
         size_t added = LineOutput(door).find("has been added");
         AnswerPrompt(door, "Your selection: ", "2", added == std::string::npos ? 0 : added);
         AnswerPrompt(door, "Name to delete: ", "MARY MAJOR\r");
         size_t removed = LineOutput(door).find("has been removed");
         AnswerPrompt(door, "Your selection: ", "E", removed == std::string::npos ? 0 : removed);
     },
     {"node 1 moderator Jane Doe started a session", "node 1 moderator added Bob Roe",
      "node 1 moderator removed Mary Major", "node 1 call ended: returned to the BBS"},
     0},
    {"a configuration that is missing",
     [](CallFixture& d) { d.WriteDorinfo("JOHN", "SMITH"); },
     [](DoorProcess&) {},
     {"node 1 error 53 in section 200: cannot open VARNIX1.CFG: no such file",
      "node 1 call ended: run-time error"},
     NotAdmittedExit},
    {"the caller hangs up",
     [](CallFixture& d) { d.WriteRefusedCaller(); },
     [](DoorProcess& door) {
         // Waiting for the prompt first makes sure that the refusal is reached before the line
         // drops, as the expected log has both events.
         ASSERT_TRUE(WaitForLine(door, KeyPrompt));
         HangUpLine(door);
     },
     {"node 1 caller John Smith refused by the deny list", "node 1 call ended: carrier lost"},
     NotAdmittedExit},
    {"the sysop hangs up",
     [](CallFixture& d) { d.WriteRefusedCaller(); },
     [](DoorProcess& door) {
         ASSERT_TRUE(WaitForLine(door, KeyPrompt));
         // ESC followed by "h", typed at the sysop's terminal and not on the caller's line; "h" is
         // no hex digit, so the escape ends at 1b.
         SendSysopKeys(door, "\x1bh");
     },
     {"node 1 caller John Smith refused by the deny list", "node 1 call ended: sysop hang-up"},
     NotAdmittedExit},
    {"the time is used up",
     [](CallFixture& d) { d.WriteRefusedCaller("0"); },
     [](DoorProcess&) {},
     {"node 1 call ended: time limit"},
     NotAdmittedExit},
    {"the caller stays idle",
     [](CallFixture& d) { d.WriteRefusedCaller(); },
     [](DoorProcess&) {},
     {"node 1 caller John Smith refused by the deny list", "node 1 call ended: inactivity"},
     NotAdmittedExit,
     "+0 x50"},
};

class ActivityLogCall : public testing::TestWithParam<LogCase> {};

TEST_P(ActivityLogCall, TheCallLeavesItsLines) {
    const LogCase& c = GetParam();
    CallFixture dir;
    c.Layout(dir);
    DoorRunOptions options = dir.CallOptions();
    // Set for every case, though only the sysop's hang-up types on it.
    options.SysopTerminal = true;
    options.FakeTime = c.FakeTime;
    DoorProcess door = StartDoor(options);
    c.Run(door);
    // The log is read only after the door has ended, since its last line tells how the call ended.
    EXPECT_EQ(WaitDoorExit(door), c.Status);
    EXPECT_EQ(Events(dir.Read("Varnix.LOG")), c.Expected);
}

/// A case's name as a test's name: its words joined by "_".
std::string TestName(const testing::TestParamInfo<LogCase>& info) {
    std::string name = info.param.Name;
    // googletest allows only letters, digits and "_" here, and the names must differ: "the caller
    // hangs up" becomes "the_caller_hangs_up".
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EachKindOfCall, ActivityLogCall, testing::ValuesIn(LogCases), TestName);

TEST(ActivityLogFile, ALogThatCannotBeWrittenChangesNothingAboutTheCall) {
    std::string admittedBytes;
    // The writable run has to come first: it stores the bytes that the second run is compared
    // with.
    for (bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "log writable" : "log is a directory");
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({"Mary Major"});
        dir.WriteDorinfo("JOHN", "SMITH");
        if (!writable) {
            // A directory in the log's place cannot be opened for writing even by root, whom
            // permission bits would not stop.
            ASSERT_EQ(mkdir((dir / "Varnix.LOG").c_str(), 0700), 0);
        }
        DoorProcess door = StartDoor(dir.CallOptions());
        EXPECT_EQ(WaitDoorExit(door), 0);
        if (writable)
            admittedBytes = LineOutput(door);
        else
            EXPECT_EQ(LineOutput(door), admittedBytes);
        EXPECT_FALSE(dir.Exists("Varnix.ERR"));
    }
}

}  // namespace varnix
