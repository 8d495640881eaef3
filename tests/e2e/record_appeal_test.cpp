// Appeals (VARNIX_APPEALS=1): a caller a deny list refuses may press A and
// type one line for the moderator, one appeal pending a caller; the
// moderator's menu shows the appeals only while there are any, and lifts
// the entry or dismisses the appeal, both kept in the history; varnix-list
// LIST appeals lists them. Through build/varnix on pseudo-terminals and
// build/varnix-list.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/call_fixture.h"
#include "tests/support/list_tool_run.h"
#include "tests/support/record_text.h"

namespace varnix {

namespace {

const std::string KeyPrompt = "Press a key to continue\r\n";
const std::string AppealPrompt = "Press A to appeal to the moderator, any other key to continue\r\n";
// Matches a time such as 2026-12-01T10:00:00+01:00. The offset must be numeric; a Z at the end
// does not match.
const std::string Stamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d";

// With appeals false the variable is left out altogether, not set to 0.
DoorRunOptions AppealOptions(const CallFixture& dir, bool appeals = true) {
    DoorRunOptions options = dir.CallOptions();
    if (appeals) options.Env.push_back({"VARNIX_APPEALS", "1"});
    return options;
}

/// A refused call that appeals with text; the caller's output.
std::string Appeal(const CallFixture& dir, const std::string& text) {
    // The caller in the drop file must be on the deny list and have no appeal pending, or the
    // prompt never comes. The checks are EXPECT because ASSERT can't be used in a function that
    // returns a value, so a failed wait still runs on to the end.
    DoorProcess door = StartDoor(AppealOptions(dir));
    EXPECT_TRUE(WaitForLine(door, AppealPrompt)) << LineOutput(door);
    // One key without Enter, and in lower case though the prompt says A; the text below is a line
    // and needs its CR.
    SendToLine(door, "a");
    EXPECT_TRUE(WaitForLine(door, "Your appeal: ")) << LineOutput(door);
    SendToLine(door, text + "\r");
    EXPECT_TRUE(WaitForLine(door, "Your appeal has been sent to the moderator.\r\n")) << LineOutput(door);
    // Waits for the exit, so that the next step of a test, often another call or varnix-list,
    // finds the appeal stored.
    WaitDoorExit(door);
    return LineOutput(door);
}

}  // namespace

TEST(RecordAppeal, ARefusedCallerAppealsOnceAndIsToldItWaits) {
    CallFixture dir;
    dir.WriteRefusedCaller();
    Appeal(dir, "I was hacked, sorry");
    ToolRun appeals = RunList(dir.Path, {"NAMES.LST", "appeals"});
    EXPECT_EQ(appeals.Status, 0) << appeals.Err;
    // regex_match covers the whole output, so this also says that there is exactly one appeal.
    EXPECT_TRUE(std::regex_match(appeals.Out, std::regex(Stamp + "  John Smith: I was hacked, sorry\n"))) << appeals.Out;
    // The history holds the action, the name appealed for, who did it in brackets, and the text.
    EXPECT_EQ(RecordHistory(dir / "NAMES.LST", "John Smith"),
              std::vector<std::string>{"appeal John Smith (John Smith) I was hacked, sorry"});
    EXPECT_NE(dir.Read("Varnix.LOG").find("caller John Smith appealed to the moderator"), std::string::npos);

    // These calls share the directory, so the appeal made above is still pending in each of them.
    const struct {
        const char* What;
        bool Setting;
        std::string Mode;
        std::string Seen, NotSeen;
    } cases[] = {
        {"an appeal pending: said, no second one", true, "1", "Your appeal is waiting for the moderator.\r\n \r\n" + KeyPrompt,
         AppealPrompt},
        {"without the setting: the key prompt alone", false, "1", "moderator of this door, who is Jane Doe.\r\n \r\n" + KeyPrompt,
         "appeal"},
        {"an allow list offers none (a caller not on it)", true, "2", KeyPrompt, "appeal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        dir.WriteConfig("Jane Doe", c.Mode);
        // John Smith is on the list and mode 2 would admit him, so another caller is needed to be
        // refused. This changes the drop file for good, which is why the case comes last.
        if (c.Mode == "2") dir.WriteDorinfo("SAM", "SPADE");
        DoorProcess door = StartDoor(AppealOptions(dir, c.Setting));
        EXPECT_TRUE(WaitForLine(door, KeyPrompt)) << LineOutput(door);
        // The key that would start an appeal is pressed on purpose: at this prompt it must count
        // as any other key.
        SendToLine(door, "a");
        WaitDoorExit(door);
        EXPECT_NE(LineOutput(door).find(c.Seen), std::string::npos) << LineOutput(door);
        EXPECT_EQ(LineOutput(door).find(c.NotSeen), std::string::npos) << LineOutput(door);
    }
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "appeals"}).Out, appeals.Out) << "one appeal, the first";
}

TEST(RecordAppeal, TheMenuShowsAppealsOnlyWhileThereAreAnyAndLiftsOrDismissesThem) {
    CallFixture dir;
    dir.WriteRefusedCaller();
    // John Smith is there twice to show that lifting takes every record of the name, with Bob Roe
    // between them as the one who stays.
    dir.WriteList({"John Smith", "Bob Roe", "John Smith"});
    Appeal(dir, "I was hacked\x01 sorry");  // a control byte is never taken
    // The drop file decides who calls, so it is rewritten before each call: Bob Roe for the second
    // appeal, then Jane Doe for the menu.
    dir.WriteDorinfo("BOB", "ROE");
    Appeal(dir, "Please");
    dir.WriteDorinfo("JANE", "DOE");
    DoorProcess door = StartDoor(AppealOptions(dir));
    size_t at = 0;
    // The match runs on into the E line, which fixes the place of the appeals line directly above
    // it as well as the count of 2.
    ASSERT_TRUE(ReachLine(door, at, "\x1b[32m A\x1b[36mppeals waiting: \x1b[37m2\r\n \r\n\x1b[32m E")) << LineOutput(door);
    ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes));
    SendToLine(door, "A");
    // Stops at the comma, because the time that follows differs from run to run.
    ASSERT_TRUE(ReachLine(door, at, "Appeal of \x1b[37mJohn Smith\x1b[32m, ")) << LineOutput(door);
    ASSERT_TRUE(ReachLine(door, at, "\x1b[36mI was hacked sorry\r\n")) << LineOutput(door);
    ASSERT_TRUE(ReachLine(door, at, "L)ift the entry, D)ismiss, S)kip, Q)uit: "));
    SendToLine(door, "L");
    ASSERT_TRUE(ReachLine(door, at, "John Smith has been removed for the list.\r\n")) << LineOutput(door);
    // The next appeal comes up by itself after a decision, in the order they were made, with no
    // return to the menu between them.
    ASSERT_TRUE(ReachLine(door, at, "Appeal of \x1b[37mBob Roe\x1b[32m, ")) << LineOutput(door);
    ASSERT_TRUE(ReachLine(door, at, "L)ift the entry, D)ismiss, S)kip, Q)uit: "));
    SendToLine(door, "D");
    ASSERT_TRUE(ReachLine(door, at, "The appeal of Bob Roe is dismissed.\r\n")) << LineOutput(door);
    // Back at the menu, without the appeals: as it always was.
    ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes));
    // First and last occurrence are the same, so the line was shown once in the whole call and the
    // second menu came without it.
    EXPECT_EQ(LineOutput(door).rfind("ppeals waiting"), LineOutput(door).find("ppeals waiting"));
    SendToLine(door, "E");
    EXPECT_EQ(WaitDoorExit(door), 0);
    // Dismissing an appeal leaves the entry alone, so Bob Roe is still refused afterwards.
    EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Bob Roe")) << "every record of the name goes";
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "appeals"}).Out, "");
    std::vector<std::string> history = RecordHistory(dir / "NAMES.LST");
    // Must stop the test if it fails, as the indexes below would reach past the end. Entries 0 and
    // 1 are the two appeals, 2 and 3 the moderator's decisions, which name Jane Doe and repeat the
    // caller's text.
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[2], "lift appeal John Smith (Jane Doe) I was hacked sorry");
    EXPECT_EQ(history[3], "dismiss appeal Bob Roe (Jane Doe) Please");
    const std::string log = dir.Read("Varnix.LOG");
    EXPECT_NE(log.find("moderator lifted the appeal of John Smith"), std::string::npos) << log;
    EXPECT_NE(log.find("moderator dismissed the appeal of Bob Roe"), std::string::npos) << log;
}

TEST(RecordAppeal, WithoutAppealsTheMenuIsByteForByteTheMenuWithoutTheSetting) {
    // One list without a record and without the setting, one with both
    // (an appeal made and dismissed): the same menu, to its prompt.
    std::string screens[2];
    // The counter is both the switch and the index: screens[0] is the plain menu, screens[1] the
    // one after an appeal was made and dismissed.
    for (int withAppeals = 0; withAppeals < 2; ++withAppeals) {
        CallFixture dir;
        dir.WriteRefusedCaller();
        if (withAppeals) {
            Appeal(dir, "Please");
            dir.WriteDorinfo("JANE", "DOE");
            DoorProcess door = StartDoor(AppealOptions(dir));
            size_t at = 0;
            ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes));
            SendToLine(door, "A");
            ASSERT_TRUE(ReachLine(door, at, "Q)uit: "));
            // This was the only appeal, so the door goes straight back to the menu.
            SendToLine(door, "D");
            ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes));
            SendToLine(door, "E");
            WaitDoorExit(door);
        }
        // Needed in both rounds: in the first the drop file still names the refused caller, who
        // would get no menu.
        dir.WriteDorinfo("JANE", "DOE");
        DoorProcess door = StartDoor(AppealOptions(dir, withAppeals == 1));
        size_t at = 0;
        ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes)) << LineOutput(door);
        SendToLine(door, "E");
        WaitDoorExit(door);
        // Cut where the menu's prompt ends, so what the door writes after E plays no part in the
        // comparison.
        screens[withAppeals] = LineOutput(door).substr(0, at);
    }
    EXPECT_EQ(screens[1], screens[0]);
}

}  // namespace varnix
