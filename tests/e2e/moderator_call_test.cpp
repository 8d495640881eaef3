// The moderator's calls: the menu, adding, removing and viewing names, as the
// moderator's terminal receives them, and the list file they leave behind.
#include <gtest/gtest.h>

#include "door/exit_status.h"
#include "tests/support/call_fixture.h"
#include "tests/support/record_text.h"

namespace varnix {

namespace {

// ESC[0m resets the colours before ESC[2J erases the screen. The introduction, the menu and both
// pages of the list view begin with these bytes, so the expected outputs below are built by
// joining screens end to end and comparing the whole call, where one stray or missing byte fails
// the test.
const std::string AnsiClear = "\x1b[0m\x1b[2J";
// This is the end of MenuBytes, so once it has arrived the whole menu has been received and a key
// can be sent. Choose counts menus by it.
const std::string Selection = "\x1b[31mYour selection: ";

// The menu as bytes for a list of count names. denyList decides which label goes with adding and
// which with removing: on a deny list adding a name denies access, on an allow list it grants it.
// The wording stays "there is" and "names" whatever the count, even for 1.
std::string MenuBytes(int count, bool denyList = true) {
    std::string first = denyList ? "(Deny User Access)" : "(Allow User Access)";
    std::string second = denyList ? "(Allow User Access)" : "(Deny User Access)";
    return AnsiClear + LineEnds(2) + "\x1b[37mHi \x1b[31mJane\x1b[37m;\x1b[0m\r\n" + " \r\n" +
           "\x1b[32mPresently, there is \x1b[37m" + std::to_string(count) +
           "\x1b[32m names in the list.\r\n" + " \r\n" +
           "\x1b[32m 1\x1b[36m - Add a name to the list " + first + "\r\n" + " \r\n" +
           "\x1b[32m 2\x1b[36m - Remove a name from the list " + second + "\r\n" + " \r\n" +
           "\x1b[32m V\x1b[36miew the list \r\n" + " \r\n" + "\x1b[32m E\x1b[36mxit the door.\r\n" +
           " \r\n" + Selection;
}

std::string InputField() { return InputFieldBytes(); }

// What the terminal receives ahead of the first menu. The full-output comparisons put it first,
// then one MenuBytes for each menu shown.
std::string Start() { return AnsiClear + IntroductionBytes("Jane Doe", "Jane"); }

/// The moderator Jane Doe's call in dir, with the configuration's list mode
/// and the list holding names (no list file when there are none).
DoorProcess StartModerator(CallFixture& dir, const std::vector<std::string>& names = {},
                           const std::string& mode = "1") {
    // The configuration spells the moderator "Jane Doe" while the drop file gives JANE and DOE in
    // capitals; the tests that expect the menu therefore also rely on the door matching the two
    // regardless of case.
    dir.WriteConfig("Jane Doe", mode);
    if (!names.empty()) dir.WriteList(names);
    dir.WriteDorinfo("JANE", "DOE");
    return StartDoor(dir.CallOptions());
}

/// Waits for the nth menu prompt (counted from 1) and answers it.
void Choose(DoorProcess& door, int nth, const std::string& keys) {
    std::string out;
    size_t at = 0;
    // The search starts at the beginning of the call's output and moves past one prompt per turn,
    // so nth counts all menus so far, not those since the last answer. For nth 2, the first turn
    // leaves at just after the first prompt and the second turn waits for the next one.
    for (int i = 0; i < nth; ++i) {
        // A failed ASSERT leaves only this helper: the keys are not sent, but the calling test
        // carries on to its own checks.
        ASSERT_TRUE(WaitForLine(door, Selection, 10000, at)) << LineOutput(door);
        at = LineOutput(door).find(Selection, at) + Selection.size();
    }
    SendToLine(door, keys);
}

/// At the first menu: the choice, then name typed at its prompt and Enter;
/// then Exit at the menu that comes next, which ends the call with 0.
void ChooseWithNameThenExit(DoorProcess& door, const std::string& choice, const std::string& name) {
    size_t at = 0;
    ASSERT_TRUE(ChooseWithName(door, at, choice, name)) << LineOutput(door);
    // The menu that took the choice counts as the first, so the one after the action is number 2.
    Choose(door, 2, "E");
    EXPECT_EQ(WaitDoorExit(door), 0);
}

}  // namespace

// The configuration is in mode "1", a deny list, and the caller's own name is on it; she still
// gets the menu, which counts her record as 1. The lower-case "e" exits as "E" does, and the key
// is not echoed in the output.
TEST(ModeratorCall, TheModeratorGetsTheMenuEvenWhenListed) {
    CallFixture dir;
    DoorProcess door = StartModerator(dir, {"Jane Doe"});
    Choose(door, 1, "e");
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_EQ(LineOutput(door), Start() + MenuBytes(1) + LineEnds(83) + "\x1b[0m\r\n");
}

// Mode "2.0" has to be taken as the allow list, so the two labels change places. No list file is
// written, which the menu shows as 0 names.
TEST(ModeratorCall, LabelsFollowTheListMode) {
    CallFixture dir;
    DoorProcess door = StartModerator(dir, {}, "2.0");
    Choose(door, 1, "E");
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_EQ(LineOutput(door), Start() + MenuBytes(0, false) + LineEnds(83) + "\x1b[0m\r\n");
}

// "two" is no usable mode. The menu is sent up to the first label, the first text that depends on
// the mode, and stops there with the error report. No key is sent, because the call ends by
// itself.
TEST(ModeratorCall, BadModeIsErrorNinetyInSectionSevenHundredAfterTheTopOfTheMenu) {
    CallFixture dir;
    DoorProcess door = StartModerator(dir, {}, "two");
    EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
    std::string menuTop = MenuBytes(0);
    // Cutting at the label keeps everything before it, including the blank after "Add a name to
    // the list".
    menuTop = menuTop.substr(0, menuTop.find("(Deny User Access)"));
    EXPECT_EQ(LineOutput(door), Start() + menuTop + ErrorReportBytes(90, 700) + "\x1b[0m\r\n");
    EXPECT_NE(dir.Read("Varnix.ERR").find("Varnix ERROR  90  AT LINE  700  ON "), std::string::npos);
}

// One name appears in three forms: typed as "jane roe", echoed as "JANE ROE", then stored and
// reported as "Jane Roe". The new record goes after the existing one, and the next menu counts 2.
TEST(ModeratorCall, AddingANameTypedInLowerCaseStoresItProperCased) {
    CallFixture dir;
    DoorProcess door = StartModerator(dir, {"Bob Roe"});
    ChooseWithNameThenExit(door, "1", "jane roe");
    EXPECT_EQ(LineOutput(door), Start() + MenuBytes(1) + LineEnds(2) + "Name to add: " + InputField() +
                                    "JANE ROE" + "\r\n\x1b[40m" + LineEnds(2) +
                                    "Jane Roe has been added to the list.\r\n" + MenuBytes(2) +
                                    LineEnds(83) + "\x1b[0m\r\n");
    EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Bob Roe") + ListRecord("Jane Roe"));
}

TEST(ModeratorCall, WhateverTheModeratorTypesTheListStaysRecords) {
    CallFixture dir;
    DoorProcess door = StartModerator(dir);
    // Control bytes, an escape sequence, 8-bit bytes, backspaces and far too much.
    ChooseWithNameThenExit(door, "1", std::string("ab\x01\x7f\xe9\x08") + std::string(100, 'z'));
    // The call began without a list, so the file holds just what this one add wrote. Over a
    // hundred bytes were typed, yet the size must be that of a single 35-byte record.
    std::string list = dir.Read("NAMES.LST");
    ASSERT_EQ(list.size(), 35u);
}

TEST(ModeratorCall, AnEmptyOrBlankNameAddsNothingAndGoesBackToTheMenu) {
    for (const std::string typed : {"", "   "}) {
        SCOPED_TRACE("typed \"" + typed + "\"");
        CallFixture dir;
        DoorProcess door = StartModerator(dir, {"Bob Roe"});
        ChooseWithNameThenExit(door, "1", typed);
        // Typed blanks are echoed like other keys, but the menu follows the colour reset at once,
        // without the two line ends and the message that a real name gets.
        EXPECT_EQ(LineOutput(door), Start() + MenuBytes(1) + LineEnds(2) + "Name to add: " + InputField() + typed +
                                        "\r\n\x1b[40m" + MenuBytes(1) + LineEnds(83) + "\x1b[0m\r\n");
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Bob Roe"));
    }
}

TEST(ModeratorCall, AddingANameOnTheListAlreadySaysSoAndKeepsItsRecordAndNote) {
    const std::string note = "name\tBob Roe\t2026-12-01T10:00:00+00:00\tsysop\tabusive in chat\t\n";
    const struct {
        const char* typed;
        const char* said;  // the name as the message gives it: proper-cased, as typed, without trailing blanks
    } cases[] = {{"bob roe", "Bob Roe"}, {"BOB ROE", "Bob Roe"}, {"bob  roe", "Bob  Roe"}, {"bOB rOE  ", "Bob Roe"}};
    // Case and the number of blanks between words don't matter when comparing: "bob  roe" matches
    // the record "Bob Roe". The message still repeats the two blanks as typed, while trailing
    // blanks are echoed but dropped from the message.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
        CallFixture dir;
        dir.Write("NAMES.LST.notes", note);
        DoorProcess door = StartModerator(dir, {"Bob Roe"});
        ChooseWithNameThenExit(door, "1", c.typed);
        std::string typed = c.typed;
        // The field echoes capitals, so the expected echo is the typed text in upper case. The
        // cast is needed because toupper is undefined for negative char values.
        for (char& ch : typed) ch = char(toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(LineOutput(door), Start() + MenuBytes(1) + LineEnds(2) + "Name to add: " + InputField() + typed +
                                        "\r\n\x1b[40m" + LineEnds(2) + c.said + " is on the list already.\r\n" +
                                        MenuBytes(1) + LineEnds(83) + "\x1b[0m\r\n");
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Bob Roe"));
        EXPECT_EQ(RecordNotes(dir / "NAMES.LST"), note);
        EXPECT_NE(dir.Read("Varnix.LOG").find(" moderator did not add " + std::string(c.said) + ": on the list already\r\n"),
                  std::string::npos)
            << dir.Read("Varnix.LOG");
    }
}

TEST(ModeratorCall, RemovingANameRemovesEveryRecordOfItThenTheLastNameDeletesTheList) {
    const struct {
        std::vector<std::string> names;
        const char* typed;
        std::vector<std::string> left;
        // The log adds the number of records in brackets when more than one was removed.
        const char* logged;
    } cases[] = {
        {{"Bob Roe", "Ann Lee", "Bob Roe"}, "bob roe", {"Ann Lee"}, " moderator removed Bob Roe (2 records)\r\n"},
        {{"bob roe", "Ann Lee", "BOB  ROE", "Bob Roe", "Bob Roes"}, "BOB ROE", {"Ann Lee", "Bob Roes"},
         " moderator removed Bob Roe (3 records)\r\n"},
        {{"Ann Lee", "Bob Roe"}, "bob roe", {"Ann Lee"}, " moderator removed Bob Roe\r\n"},
    };
    // In the second case three spellings of the name go, one of them with two blanks, but "Bob
    // Roes" stays, since the whole name must match and not just its beginning. The menu counts 5
    // before and 2 after.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.size());
        CallFixture dir;
        dir.Write("NAMES.LST.notes", "name\tBob Roe\t2026-12-01T10:00:00+00:00\tsysop\tspam\t\n"
                                     "name\tAnn Lee\t2026-12-01T10:00:00+00:00\tsysop\t\t\n");
        DoorProcess door = StartModerator(dir, c.names);
        size_t at = 0;
        ASSERT_TRUE(ChooseWithName(door, at, "2", c.typed));
        ASSERT_TRUE(WaitForLine(door, "has been removed for the list.\r\n"));
        Choose(door, 2, "E");
        EXPECT_EQ(WaitDoorExit(door), 0);
        std::string typed = c.typed;
        for (char& ch : typed) ch = char(toupper(static_cast<unsigned char>(ch)));
        std::string removing = "Removing Bob Roe from bad user file, please wait.";
        std::string removed = "Bob Roe has been removed for the list.";
        // Both messages are centred on 80 columns by moving the cursor right, with the division
        // rounding down: the 49 characters of the first give (80 - 49) / 2 = 15, the 38 of the
        // second give 21.
        EXPECT_EQ(LineOutput(door),
                  Start() + MenuBytes(int(c.names.size())) + LineEnds(2) + "Name to delete: " + InputField() + typed +
                      "\r\n\x1b[40m" + " \r\n" + "\x1b[" + std::to_string((80 - removing.size()) / 2) + "C" +
                      removing + "\r\n" + " \r\n" + "\x1b[" + std::to_string((80 - removed.size()) / 2) + "C" +
                      removed + "\r\n" + MenuBytes(int(c.left.size())) + LineEnds(83) + "\x1b[0m\r\n");
        std::string left;
        for (const std::string& name : c.left) left += ListRecord(name);
        EXPECT_EQ(dir.Read("NAMES.LST"), left);
        // The name's note goes with its records; the others stay.
        EXPECT_EQ(RecordNotes(dir / "NAMES.LST").find("Bob Roe\t"), std::string::npos) << RecordNotes(dir / "NAMES.LST");
        EXPECT_NE(RecordNotes(dir / "NAMES.LST").find("name\tAnn Lee\t"), std::string::npos);
        EXPECT_FALSE(dir.Exists("NAMES.LST.TMP"));
        EXPECT_NE(dir.Read("Varnix.LOG").find(c.logged), std::string::npos) << dir.Read("Varnix.LOG");
    }

    // With its only record removed, the list file must be gone, not left empty. The first menu
    // counts 1, so finding a menu with 0 anywhere in the output proves that the second one shows
    // it.
    CallFixture last;
    DoorProcess second = StartModerator(last, {"Ann Lee"});
    ChooseWithNameThenExit(second, "2", "ANN LEE");
    // The next menu pass counts no names and creates no list.
    EXPECT_NE(LineOutput(second).find(MenuBytes(0)), std::string::npos);
    EXPECT_FALSE(last.Exists("NAMES.LST"));
}

TEST(ModeratorCall, RemovingANameThatIsNotListedSaysSoAndChangesNothing) {
    const struct {
        const char* typed;
        const char* said;  // "" for nothing said: nothing was typed
    } cases[] = {{"nobody", "Nobody isn't on the list."},
                 {"ann le  ", "Ann Le isn't on the list."},
                 {"", ""},
                 {"   ", ""}};
    // "ann le  " is the beginning of a listed name and must not remove it. Empty and blank input
    // go back to the menu with no message at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
        CallFixture dir;
        DoorProcess door = StartModerator(dir, {"Ann Lee"});
        ChooseWithNameThenExit(door, "2", c.typed);
        std::string typed = c.typed;
        for (char& ch : typed) ch = char(toupper(static_cast<unsigned char>(ch)));
        std::string said = c.said;
        // Centred like the removal messages: "Nobody isn't on the list." has 25 characters, so the
        // cursor moves (80 - 25) / 2 = 27 columns.
        std::string message = said.empty() ? std::string()
                                           : " \r\n\x1b[" + std::to_string((80 - said.size()) / 2) + "C" + said + "\r\n";
        EXPECT_EQ(LineOutput(door), Start() + MenuBytes(1) + LineEnds(2) + "Name to delete: " + InputField() + typed +
                                        "\r\n\x1b[40m" + message + MenuBytes(1) + LineEnds(83) + "\x1b[0m\r\n");
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Ann Lee"));
        EXPECT_FALSE(dir.Exists("NAMES.LST.TMP"));
        // A call that logs nothing may leave no log file, which counts as an empty log here.
        const std::string log = dir.Exists("Varnix.LOG") ? dir.Read("Varnix.LOG") : "";
        const std::string logged =
            said.empty() ? "did not remove" : " moderator did not remove " + said.substr(0, said.find(" isn't")) + ": not on the list\r\n";
        // One check serves both kinds of case: a refused name must have its exact log line, while
        // for empty or blank input even the shorter "did not remove" must be absent.
        EXPECT_EQ(log.find(logged) != std::string::npos, !said.empty()) << log;
    }
}

TEST(ModeratorCall, ViewingNineteenNamesPagesAfterEighteen) {
    CallFixture dir;
    std::vector<std::string> names;
    for (int i = 1; i <= 19; ++i) names.push_back("Name " + std::to_string(i));
    DoorProcess door = StartModerator(dir, names);
    Choose(door, 1, "v");
    const std::string question = "\x1b[31mContinue [Y/n]? \x1b[0m";
    ASSERT_TRUE(WaitForLine(door, question));
    // The x is passed over without an echo or a repeated question, and the y behind it brings the
    // second page.
    SendToLine(door, "xy");  // x is not an answer
    ASSERT_TRUE(WaitForLine(door, "Press a key to continue\r\n"));
    SendToLine(door, "q");
    Choose(door, 2, "V");
    // The first view has already left this question in the output, so the wait starts at the
    // latest menu prompt; from the beginning it would succeed at once on the old question.
    ASSERT_TRUE(WaitForLine(door, question, 10000, LineOutput(door).rfind(Selection)));
    // Answering n goes straight back to the menu, skipping both the second page and the "Press a
    // key" line.
    SendToLine(door, "n");
    Choose(door, 3, "E");
    EXPECT_EQ(WaitDoorExit(door), 0);

    // The centring counts the five bytes of the colour sequence although they take up no columns,
    // so a 35-byte record is moved (80 - 40) / 2 = 20 columns and not 22.
    auto line = [](int i) {
        std::string text = "\x1b[36m" + ListRecord("Name " + std::to_string(i));
        return "\x1b[" + std::to_string((80 - text.size()) / 2) + "C" + text + "\r\n";
    };
    std::string firstPage = AnsiClear + " \r\n";
    for (int i = 1; i <= 18; ++i) firstPage += line(i);
    // The first view runs through both pages and ends with the key prompt; the second repeats the
    // first page and question and is followed directly by the third menu.
    std::string expected = Start() + MenuBytes(19) + firstPage + question + AnsiClear + " \r\n" +
                           line(19) + "\r\n" + "Press a key to continue\r\n" + MenuBytes(19) +
                           firstPage + question + MenuBytes(19) + LineEnds(83) + "\x1b[0m\r\n";
    EXPECT_EQ(LineOutput(door), expected);
}

}  // namespace varnix
