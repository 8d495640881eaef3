// Names that look the same are the same name, through real calls of
// build/varnix: drop files with CR CR LF line ends, names and records that
// differ only by bytes nobody sees, the same rule for the menu's removal;
// and the moderator tied to the BBS's user number when the sysop asks so.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/call_fixture.h"

namespace varnix {

namespace {

const std::string KeyPrompt = "Press a key to continue\r\n";
// Starts after the name, so a match doesn't depend on which spelling of the name the door prints,
// the stored or the typed one.
const std::string Removed = " has been removed for the list.\r\n";

/// Every LF in bytes preceded by one CR more ("\r\n" becomes "\r\r\n").
std::string WithCrCrLf(const std::string& bytes) {
    // Only a CR is inserted and nothing is dropped, so the CR that was there stays: "A\r\n" gives
    // "A\r\r\n", and a bare "\n" would give "\r\n".
    std::string out;
    for (char c : bytes) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

/// DOOR.SYS for name (line 10), CR LF: 26 lines with the user number as
/// line 26, or the 20 lines that every DOOR.SYS holds when userNumber is "".
std::string DoorSys(const std::string& name, const std::string& userNumber = "7") {
    std::string text = "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\n" + name + "\r\n";
    for (int line = 11; line <= 18; ++line) text += "0\r\n";
    text += "45\r\nGR\r\n";
    if (userNumber.empty()) return text;
    for (int line = 21; line <= 25; ++line) text += "0\r\n";
    return text + userNumber + "\r\n";
}

/// DOOR32.SYS, comm type 0 (the door's standard input and output), for
/// name with user number (line 5).
std::string Door32Sys(const std::string& name, const std::string& userNumber = "7") {
    return "0\r\n0\r\n38400\r\nTest BBS 1.0\r\n" + userNumber + "\r\n" + name + "\r\n" + name +
           "\r\n50\r\n45\r\n1\r\n1\r\n";
}

/// Options for a call with the drop file dropName of this directory.
DoorRunOptions DropFileCall(const CallFixture& dir, const std::string& dropName) {
    DoorRunOptions options = dir.CallOptions();
    // Replaces the fixture's arguments: the configuration first, then the drop file with a slash
    // before its name.
    options.Args = {"VARNIX1.CFG", "/" + dropName};
    // Comm type 0 in Door32Sys means the caller is on standard input and output, so the door must
    // be started that way. The other drop files keep the line settings that CallOptions gave.
    if (dropName == "DOOR32.SYS") {
        options.LineOnStdio = true;
        options.NameTheLine = false;
    }
    return options;
}

}  // namespace

TEST(NameMatch, InvisibleDifferencesDoNotGetPastADenyList) {
    // Each case writes one person in two ways, once as a record and once in a drop file, and the
    // caller must still be refused. Letter case differs in most of them too. The NUL case passes a
    // length of 6, because a std::string built from the bare literal would stop at the NUL and
    // test nothing.
    struct Case {
        const char* What;
        std::string Record;                         // on the deny list
        // A function rather than a string, since some cases use the fixture's DORINFO writer and
        // others write the raw bytes of a DOOR.SYS or DOOR32.SYS.
        std::function<void(CallFixture&)> Caller;   // writes the drop file
        const char* DropName;
    } cases[] = {
        {"DORINFO with CR CR LF line ends", "John Smith",
         [](CallFixture& d) {
             // The fixture writes a normal file first; it is then read back and rewritten with the
             // extra CRs, so only the line ends differ from an ordinary call.
             d.WriteDorinfo("JOHN", "SMITH");
             d.Write("DORINFO1.DEF", WithCrCrLf(d.Read("DORINFO1.DEF")));
         },
         "DORINFO1.DEF"},
        {"DOOR.SYS with CR CR LF line ends", "John Smith",
         [](CallFixture& d) { d.Write("DOOR.SYS", WithCrCrLf(DoorSys("JOHN SMITH"))); }, "DOOR.SYS"},
        {"DOOR32.SYS with CR CR LF line ends", "John Smith",
         [](CallFixture& d) { d.Write("DOOR32.SYS", WithCrCrLf(Door32Sys("John Smith"))); }, "DOOR32.SYS"},
        {"a TAB after the name", "John Smith", [](CallFixture& d) { d.WriteDorinfo("JOHN", "SMITH\t"); },
         "DORINFO1.DEF"},
        {"a NUL after the name", "John Smith",
         [](CallFixture& d) { d.WriteDorinfo("JOHN", std::string("SMITH\0", 6)); }, "DORINFO1.DEF"},
        {"CP437 FFh after the name", "John Smith", [](CallFixture& d) { d.WriteDorinfo("JOHN", "SMITH\xff"); },
         "DORINFO1.DEF"},
        {"a blank before the name", "John Smith", [](CallFixture& d) { d.Write("DOOR.SYS", DoorSys(" JOHN SMITH")); },
         "DOOR.SYS"},
        {"two blanks inside the name", "John Smith",
         [](CallFixture& d) { d.Write("DOOR.SYS", DoorSys("JOHN  SMITH")); }, "DOOR.SYS"},
        {"the record with a blank before it", " John Smith", [](CallFixture& d) { d.WriteDorinfo("JOHN", "SMITH"); },
         "DORINFO1.DEF"},
        {"the record with two blanks and a TAB", "John  Smith\t",
         [](CallFixture& d) { d.WriteDorinfo("JOHN", "SMITH"); }, "DORINFO1.DEF"},
        {"the record with FFh after it", "john smith\xff", [](CallFixture& d) { d.WriteDorinfo("JOHN", "SMITH"); },
         "DORINFO1.DEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A new directory for each case, so no list, drop file or EXIT.RAN of an earlier case can
        // decide this one.
        CallFixture dir;
        dir.WriteConfig();
        // The record under test comes second, so the door has to go past one that doesn't match.
        dir.WriteList({"Mary Major", c.Record});
        dir.WriteExitProgram();
        // The drop file must be in place before StartDoor, as the door reads it to learn who is
        // calling.
        c.Caller(dir);
        DoorProcess door = StartDoor(DropFileCall(dir, c.DropName));
        // The place in the output reached so far. Each ReachLine moves it on, so the texts must
        // come in this order and an earlier one can't satisfy a later wait.
        size_t at = 0;
        // The text starts at the comma after the name, so the spelling shown to the caller is left
        // open. The door's standard error is printed too, in case it stopped before it wrote to
        // the line.
        ASSERT_TRUE(ReachLine(door, at, ", you may NOT access this door.")) << LineOutput(door) << DoorStderr(door);
        ASSERT_TRUE(ReachLine(door, at, KeyPrompt));
        SendToLine(door, "k");
        EXPECT_EQ(WaitDoorExit(door), 0);
        // EXIT.RAN is the trace of the exit program, which runs for a refused caller; the allow
        // list test below expects no such file.
        EXPECT_TRUE(dir.Exists("EXIT.RAN"));
        // The list stays as it was stored.
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Mary Major") + ListRecord(c.Record));
    }
}

// The same rule seen from the other side: with mode 2 a match lets the caller in, so a stray CR
// kept in the name would shut out somebody who is on the list.
TEST(NameMatch, AnAllowListAdmitsTheSameNameReadFromCrCrLfLines) {
    CallFixture dir;
    dir.WriteConfig("Jane Doe", "2");
    dir.WriteList({"John Smith"});
    dir.WriteExitProgram();
    dir.WriteDorinfo("JOHN", "SMITH");
    dir.Write("DORINFO1.DEF", WithCrCrLf(dir.Read("DORINFO1.DEF")));
    DoorProcess door = StartDoor(dir.CallOptions());
    // The drop file says JOHN and the greeting John, so the name is also put into mixed case.
    EXPECT_TRUE(WaitForLine(door, "You were on the list John, enjoy the game.")) << LineOutput(door);
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_FALSE(dir.Exists("EXIT.RAN"));
}

TEST(NameMatch, TheMenusRemovalFindsARecordByTheSameRule) {
    struct Case {
        const char* What;
        std::string Stored, Typed;
    } cases[] = {
        {"two blanks and a TAB in the record", "Bob  Roe\t", "bob roe"},
        {"a blank before the record", " Bob Roe", "bob roe"},
        {"blanks typed around the name", "Bob Roe", "  bob   roe "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteConfig();
        // A neighbour on each side of the record, to show that the removal takes this one and
        // neither stops short nor takes more.
        dir.WriteList({"Ann Lee", c.Stored, "Tom Poe"});
        // Jane Doe is the moderator in the fixture's configuration, so this call gets the menu
        // instead of a check against the list.
        dir.WriteDorinfo("JANE", "DOE");
        DoorProcess door = StartDoor(dir.CallOptions());
        size_t at = 0;
        ASSERT_TRUE(ChooseWithName(door, at, "2", c.Typed));
        ASSERT_TRUE(ReachLine(door, at, Removed)) << LineOutput(door);
        // The menu must be back before E is sent, or the key could go to the removal dialogue.
        ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes));
        SendToLine(door, "E");
        EXPECT_EQ(WaitDoorExit(door), 0);
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Ann Lee") + ListRecord("Tom Poe"));
    }
}

TEST(NameMatch, VarnixModeratorUserTiesTheModeratorToTheUserNumber) {
    // The name is the moderator's in every case; only the setting and the number in the drop file
    // vary. Numbers are compared by value, so "007" matches " 7". Once the setting is there, a
    // number that is missing or unreadable on either side means no menu.
    struct Case {
        const char* What;
        const char* Setting;  // nullptr: unset
        std::string DropName, DropBytes;
        bool Moderator;
    } cases[] = {
        {"unset: the name alone", nullptr, "DOOR32.SYS", Door32Sys("Jane Doe", "9"), true},
        {"DOOR32.SYS line 5 matches", "7", "DOOR32.SYS", Door32Sys("Jane Doe", "7"), true},
        {"DOOR32.SYS line 5 with leading zeros", "007", "DOOR32.SYS", Door32Sys("Jane Doe", " 7"), true},
        {"DOOR32.SYS line 5 differs", "7", "DOOR32.SYS", Door32Sys("Jane Doe", "8"), false},
        {"DOOR32.SYS line 5 no number", "7", "DOOR32.SYS", Door32Sys("Jane Doe", "seven"), false},
        {"DOOR.SYS line 26 matches", "7", "DOOR.SYS", DoorSys("JANE DOE", "7"), true},
        {"DOOR.SYS line 26 differs", "7", "DOOR.SYS", DoorSys("JANE DOE", "12"), false},
        {"DOOR.SYS without line 26", "7", "DOOR.SYS", DoorSys("JANE DOE", ""), false},
        {"DORINFO has no number", "7", "DORINFO1.DEF", "", false},
        {"a setting that is no number", "seven", "DOOR32.SYS", Door32Sys("Jane Doe", "7"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({"Bob Roe"});
        // DORINFO has no user number to vary, so its case leaves DropBytes empty and uses the
        // fixture's writer.
        if (c.DropName == "DORINFO1.DEF")
            dir.WriteDorinfo("JANE", "DOE");
        else
            dir.Write(c.DropName, c.DropBytes);
        DoorRunOptions options = DropFileCall(dir, c.DropName);
        // Unset is not the same as empty here: with nullptr the variable is not passed at all, and
        // the name alone decides.
        if (c.Setting != nullptr) options.Env.push_back({"VARNIX_MODERATOR_USER", c.Setting});
        DoorProcess door = StartDoor(options);
        size_t at = 0;
        if (c.Moderator) {
            ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes)) << LineOutput(door);
            SendToLine(door, "E");
        } else {
            // An ordinary caller, not on the deny list.
            EXPECT_TRUE(ReachLine(door, at, "You weren't on the list Jane, enjoy the game.")) << LineOutput(door);
            // Read while the door may still be running, so this entry has to be in the log before
            // the greeting goes out.
            EXPECT_NE(dir.Read("Varnix.LOG").find("caller Jane Doe has the moderator's name, but user number "),
                      std::string::npos)
                << dir.Read("Varnix.LOG");
        }
        EXPECT_EQ(WaitDoorExit(door), 0);
        // Checked in both directions once the door has ended: the menu's text must be there for a
        // moderator and absent for anybody else.
        EXPECT_EQ(LineOutput(door).find("Presently, there is ") != std::string::npos, c.Moderator);
    }
}

}  // namespace varnix
