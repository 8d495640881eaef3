// The record beside a list through the real programs: the history of every
// change (varnix-list LIST history [NAME]), the reason told to a refused
// caller (--tell), and what decided (check --why, and the activity log's
// line for a refused caller).
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

#include "tests/support/call_fixture.h"
#include "tests/support/list_tool_run.h"
#include "tests/support/record_text.h"

namespace varnix {

namespace {

namespace fs = std::filesystem;

const std::string KeyPrompt = "Press a key to continue\r\n";
// A regular expression piece, not a time: a date and time to the second with a numeric offset, so
// 2026-12-01T10:00:00+00:00 matches and the same time ending in Z does not. It has no group of its
// own, so it can be joined into the longer patterns below without shifting or nesting anything.
const std::string Stamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d";

// The tool signs its changes with the account it runs under, so the expected texts are built from
// the same account. Without a passwd entry for the user id, the text is "uid " and the number, for
// example "uid 1000".
std::string Login() {
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_name : "uid " + std::to_string(getuid());
}

/// A refused call to its key prompt, the key sent; the whole output.
std::string RefusedCallOutput(CallFixture& dir) {
    // The output is read after the door has ended, so that what it writes after the key is
    // included. The checks are EXPECT and not ASSERT because ASSERT returns without a value and
    // cannot be used in a function that returns a string.
    DoorProcess door = StartDoor(dir.CallOptions());
    EXPECT_TRUE(WaitForLine(door, KeyPrompt)) << LineOutput(door);
    SendToLine(door, "k");
    WaitDoorExit(door);
    return LineOutput(door);
}

}  // namespace

// Eight history lines come from seven commands: the import gives two, and the last add gives two
// because it first removes the expired name.
TEST(RecordHistory, EveryChangeIsKeptNewestLastAndAName) {
    FixtureDir dir;
    const std::string by = "(varnix-list (" + Login() + "))";
    // The reason holds an escape character on purpose: the record has to keep it as it is, while
    // the tool's own listing has to show it as a question mark.
    ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "bob roe", "--reason", "flood\x1b[2J", "--for", "1h"}).Status, 0);
    ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "--pattern", "spam*", "--reason", "bots"}).Status, 0);
    dir.Write("more.txt", "Ann Lee\nZed\n");
    ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "import", "more.txt"}).Status, 0);
    // The fake clock runs twenty times as fast, which shortens the pause taken when one name is
    // removed.
    ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "remove", "zed"}, "", {}, "+0 x20").Status, 0);
    // The pattern was added as spam* and is removed as SPAM*: case does not matter for the match,
    // and the history keeps the spelling given to each command.
    ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "remove", "--pattern", "SPAM*"}).Status, 0);
    // Two hours on, the next change removes Bob Roe: the expiry is kept too,
    // and nothing before it is lost.
    ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "eve bad"}, "", {}, "+2h").Status, 0);
    // Holds the first six lines, whose text is fully known. The expiry line carries a time that
    // differs from run to run, so it is compared by a pattern of its own.
    const std::vector<std::string> expected = {
        "add Bob Roe " + by + " flood\x1b[2J", "add pattern spam* " + by + " bots", "import Ann Lee " + by,
        "import Zed " + by, "remove Zed " + by, "remove pattern SPAM* " + by};
    std::vector<std::string> history = RecordHistory(dir / "NAMES.LST");
    ASSERT_EQ(history.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(history.begin(), history.begin() + 6), expected);
    // The expiry stands before the add that caused it, so its index is 6 and the add of Eve Bad is
    // at 7.
    EXPECT_TRUE(std::regex_match(history[6], std::regex("expire Bob Roe \\(.*\\) until " + Stamp))) << history[6];
    EXPECT_EQ(history[7], "add Eve Bad " + by);

    ToolRun all = RunList(dir.Path, {"NAMES.LST", "history"});
    EXPECT_EQ(all.Status, 0) << all.Err;
    // The match covers the whole output, so {8} demands exactly eight lines. The "; why:" part is
    // optional because imports and removals here were given no reason.
    EXPECT_TRUE(std::regex_match(all.Out, std::regex("(" + Stamp + "  [a-z ]+  [^\n]+  by varnix-list \\(" + Login() +
                                                     "\\)(; why: [^\n]*)?\n){8}")))
        << all.Out;
    EXPECT_NE(all.Out.find("  add  Bob Roe  by varnix-list (" + Login() + "); why: flood?[2J\n"), std::string::npos)
        << "the control characters as ?: " << all.Out;
    ToolRun one = RunList(dir.Path, {"NAMES.LST", "history", "BOB ROE"});
    EXPECT_EQ(one.Status, 0);
    // The dot does not match a line end, so the pattern allows just these two lines: the add and
    // the expiry of a name that is no longer listed.
    EXPECT_TRUE(std::regex_match(one.Out, std::regex(Stamp + "  add  Bob Roe  .*\n" + Stamp + "  expire  Bob Roe  .*\n")))
        << one.Out;
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "history", "Guest"}).Out, "");
    EXPECT_EQ(RunList(dir.Path, {"OTHER.LST", "history"}).Out, "") << "a list without a record has no history";
}

TEST(RecordHistory, TheMenusChangesAreKeptWithTheModeratorsName) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Bob Roe"});
    dir.WriteDorinfo("JANE", "DOE");
    DoorProcess door = StartDoor(dir.CallOptions());
    size_t at = 0;
    ASSERT_TRUE(ChooseWithName(door, at, "1", "ann lee"));
    ASSERT_TRUE(ReachLine(door, at, "Ann Lee has been added to the list.\r\n")) << LineOutput(door);
    ASSERT_TRUE(ChooseWithName(door, at, "2", "bob roe"));
    ASSERT_TRUE(ReachLine(door, at, "Bob Roe has been removed for the list.\r\n")) << LineOutput(door);
    ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes));
    SendToLine(door, "E");
    EXPECT_EQ(WaitDoorExit(door), 0);
    // Bob Roe was written straight into the list file, so no add of him is in the history. The
    // changes carry the caller's name from the drop file, where the tool would give the login.
    EXPECT_EQ(RecordHistory(dir / "NAMES.LST"),
              (std::vector<std::string>{"add Ann Lee (Jane Doe)", "remove Bob Roe (Jane Doe)"}));
}

TEST(RecordTell, ARefusedCallerIsToldTheReasonBeforeTheKeyPromptAndOnlyWhenOneIsGiven) {
    // Without --tell, the refusal is byte for byte the one of a list
    // without a record.
    std::string plain;
    {
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({"John Smith"});
        dir.WriteDorinfo("JOHN", "SMITH");
        dir.WriteExitProgram();
        plain = RefusedCallOutput(dir);
    }
    const struct {
        const char* What;
        std::vector<std::string> Add;
        std::string Told;  // "" for nothing told
    } cases[] = {
        {"a private reason only", {"add", "John Smith", "--reason", "the sysop's own words"}, ""},
        {"a reason told", {"add", "John Smith", "--reason", "private", "--tell", "Flooding the chat"},
         "Flooding the chat"},
        {"a pattern's reason told", {"add", "--pattern", "John*", "--tell", "No Johns"}, "No Johns"},
        {"control characters and a glyph CP437 lacks", {"add", "John Smith", "--tell", "a\x1b[2Jb \xe2\x82\xac \xc3\xbc"},
         "a?[2Jb ? \x81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteConfig();
        // The list starts empty, so the refusal can come from nothing but the entry that the tool
        // adds next.
        dir.Write("NAMES.LST", "");
        std::vector<std::string> args = {"NAMES.LST"};
        args.insert(args.end(), c.Add.begin(), c.Add.end());
        ASSERT_EQ(RunList(dir.Path, args).Status, 0);
        dir.WriteDorinfo("JOHN", "SMITH");
        dir.WriteExitProgram();
        const std::string output = RefusedCallOutput(dir);
        // A private reason must leave no trace: the whole output has to equal the baseline, which
        // was made without any reason on record.
        if (c.Told.empty()) {
            EXPECT_EQ(output, plain);
            continue;
        }
        const std::string before = "moderator of this door, who is Jane Doe.\r\n \r\n";
        // The told reason belongs right behind the blank line that follows the moderator's name.
        // The expected output is the baseline cut there, with "Reason: No Johns" and a blank line
        // put in between, so every other byte must stay the same. In the last case the escape
        // character and the euro sign each become one question mark, and the u umlaut becomes its
        // single CP437 byte.
        const size_t at = plain.find(before) + before.size();
        EXPECT_EQ(output, plain.substr(0, at) + "Reason: " + c.Told + "\r\n \r\n" + plain.substr(at));
    }
}

TEST(RecordWhy, CheckWhyAndTheLogNameWhatDecides) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Plain Name"});
    // The fixed end time can be expected as exact text, while the time of adding is matched by
    // Stamp.
    ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "John Smith", "--reason", "flood", "--tell", "told", "--until",
                                 "2099-01-01T00:00:00Z"})
                  .Status,
              0);
    // One minute is still ahead when the entry is added and has passed for the checks below, which
    // run two minutes on. The name's record then still stands in the list, but no longer counts as
    // listed.
    ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "Old Timer", "--for", "1m"}).Status, 0);
    ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "--pattern", "Spam*", "--reason", "bots"}).Status, 0);
    const std::string by = "by " + Login();
    // Each answer starts with the name as it was typed and then gives the entry as the list holds
    // it, hence "JOHN SMITH" followed by "John Smith".
    const struct {
        const char* Name;
        int Status;
        std::string Out;  // a regular expression
    } cases[] = {
        {"plain name", 0, "plain name: listed: record Plain Name \\(no note\\)\n"},
        {"JOHN SMITH", 0,
         "JOHN SMITH: listed: record John Smith \\(added " + Stamp + " " + by +
             "; until 2099-01-01T00:00:00\\+00:00; reason: flood; told: told\\)\n"},
        {"Spam King", 0, "Spam King: listed: pattern Spam\\* \\(added " + Stamp + " " + by + "; until: never; reason: bots\\)\n"},
        {"Old Timer", 1, "Old Timer: not listed: no entry: the record Old Timer has only notes whose until has come\n"},
        {"Guest", 1, "Guest: not listed: no record and no pattern\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ToolRun run = RunList(dir.Path, {"NAMES.LST", "check", c.Name, "--why"}, "", {}, "+2m");
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        EXPECT_TRUE(std::regex_match(run.Out, std::regex(c.Out))) << run.Out;
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", c.Name}).Out, "") << "without --why, only the status";
    }
    // The door logs the same for a caller it refuses.
    dir.WriteDorinfo("SPAM", "KING");
    dir.WriteExitProgram();
    // The output is not needed here; the call is made for the line it leaves in the activity log.
    RefusedCallOutput(dir);
    EXPECT_TRUE(std::regex_search(dir.Read("Varnix.LOG"),
                                  std::regex("caller Spam King refused by the deny list: listed by pattern Spam\\* "
                                             "\\(added " + Stamp + " " + by + "; until: never; reason: bots\\)\r\n")))
        << dir.Read("Varnix.LOG");
}

}  // namespace varnix
