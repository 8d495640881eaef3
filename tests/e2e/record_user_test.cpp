// Entries by the BBS's user number (varnix-list LIST add --user N): the
// real door refuses (deny list) or admits (allow list) a caller whose drop
// file carries that number, whatever name he gives, and its activity log
// names the number that decided; a drop file without a number lists no
// one by it. Through build/varnix on pseudo-terminals and build/varnix-list.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <regex>

#include "tests/support/call_fixture.h"
#include "tests/support/list_tool_run.h"
#include "tests/support/record_text.h"

namespace varnix {

namespace {

const std::string KeyPrompt = "Press a key to continue\r\n";

/// DOOR.SYS for name on COM1, with user number (line 26) unless it is "".
std::string DoorSys(const std::string& name, const std::string& userNumber) {
    std::string text = "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\n" + name + "\r\n";
    for (int line = 11; line <= 18; ++line) text += "0\r\n";
    text += "45\r\nGR\r\n";
    if (userNumber.empty()) return text;
    for (int line = 21; line <= 25; ++line) text += "0\r\n";
    return text + userNumber + "\r\n";
}

/// DOOR32.SYS on the door's standard input and output, user number on line 5.
std::string Door32Sys(const std::string& name, const std::string& userNumber) {
    return "0\r\n0\r\n38400\r\nTest BBS 1.0\r\n" + userNumber + "\r\n" + name + "\r\n" + name + "\r\n50\r\n45\r\n1\r\n1\r\n";
}

/// BBSDEV.DRP 1.0 on standard input and output, with the user key (line 5).
std::string BbsDevDrp(const std::string& alias, const std::string& userKey) {
    return "1.0\r\nstdio\r\n\r\n" + alias + "\r\n" + userKey +
           "\r\n80\r\n25\r\nY\r\nN\r\n1.332\r\n2099-12-31T23:59:00Z\r\nIBM437\r\nen-US\r\nTest BBS 1.0\r\nTest "
           "Board\r\nThe Sysop\r\n90\r\n3\r\nY\r\n";
}

/// How a call of the caller in dir ended: "refused" (at the key prompt,
/// then the key sent) or "admitted"; the caller's output in output.
std::string Verdict(const CallFixture& dir, const std::string& dropName, std::string& output,
                    const std::string& fakeTime = "+0 x10") {
    DoorRunOptions options = dir.CallOptions();
    options.FakeTime = fakeTime;
    options.Args = {"VARNIX1.CFG", "/" + dropName};
    // DORINFO1.DEF and DOOR.SYS calls keep the fixture's line setup. The other drop files describe
    // a door on standard input and output, so the line is put there and is not named in the
    // arguments.
    if (dropName != "DORINFO1.DEF" && dropName != "DOOR.SYS") {
        options.LineOnStdio = true;
        options.NameTheLine = false;
    }
    DoorProcess door = StartDoor(options);
    std::string verdict;
    // Waits up to about 20 seconds, 2000 tries of 10 milliseconds. If neither text shows up, the
    // verdict stays empty, which equals neither expected word, so the caller's comparison fails
    // and prints the output.
    for (int tries = 0; tries < 2000 && verdict.empty(); ++tries) {
        const std::string seen = LineOutput(door);
        if (seen.find(KeyPrompt) != std::string::npos) verdict = "refused";
        else if (seen.find("enjoy the game.") != std::string::npos) verdict = "admitted";
        else usleep(10000);
    }
    // A refused call waits for a key and would not end without it; an admitted one gets no key.
    if (verdict == "refused") SendToLine(door, "k");
    WaitDoorExit(door);
    // Read again after the exit, because the copy taken in the loop may lack the last bytes.
    output = LineOutput(door);
    return verdict;
}

}  // namespace

// Each row adds one entry with the tool, makes one real call and compares both the verdict and the
// log line. The listed names are never the caller's, so the number alone can make the difference.
TEST(RecordUser, TheDoorDecidesByTheDropFilesUserNumberWhateverNameTheCallerGives) {
    // A Logged pattern that ends in "list\r\n" proves that no "listed by" follows, while one that
    // stops after the number leaves the note's details open. Leading zeros and a blank do not
    // count: 0042 given to the tool and " 042" in the drop file both mean 42. The expiry row adds
    // an entry for seven days and starts the door eight days on, so the entry is there but has run
    // out.
    const struct {
        const char* What;
        const char* Mode;  // 1 deny, 2 allow
        std::vector<std::string> Add;  // varnix-list NAMES.LST add ...; empty: nothing added
        std::string DropName, DropBytes;
        std::string FakeTime;
        const char* Verdict;
        std::string Logged;  // a regular expression of the activity log's caller line
    } cases[] = {
        {"DOOR32.SYS line 5 on a deny list", "1", {"--user", "42", "--reason", "second account"}, "DOOR32.SYS",
         Door32Sys("Sam Spade", "42"), "+0 x10", "refused",
         "caller Sam Spade refused by the deny list: listed by user number 42 \\(added [^ ]+ by [^;]+; until: never; "
         "reason: second account\\)"},
        {"DOOR32.SYS line 5 with a blank and zeros", "1", {"--user", "0042"}, "DOOR32.SYS", Door32Sys("Sam Spade", " 042"),
         "+0 x10", "refused", "caller Sam Spade refused by the deny list: listed by user number 42 "},
        {"DOOR32.SYS of another number", "1", {"--user", "42"}, "DOOR32.SYS", Door32Sys("Sam Spade", "43"), "+0 x10",
         "admitted", "caller Sam Spade admitted by the deny list\r\n"},
        {"DOOR.SYS line 26", "1", {"--user", "42"}, "DOOR.SYS", DoorSys("SAM SPADE", "42"), "+0 x10", "refused",
         "caller Sam Spade refused by the deny list: listed by user number 42 "},
        {"DOOR.SYS of 20 lines has no number", "1", {"--user", "42"}, "DOOR.SYS", DoorSys("SAM SPADE", ""), "+0 x10",
         "admitted", "caller Sam Spade admitted by the deny list\r\n"},
        {"DORINFO has no number", "1", {"--user", "1"}, "DORINFO1.DEF", "", "+0 x10", "admitted",
         "caller Sam Spade admitted by the deny list\r\n"},
        {"BBSDEV.DRP's user key", "1", {"--user", "550e8400-e29b-41d4-a716-446655440000"}, "BBSDEV.DRP",
         BbsDevDrp("Sam Spade", "550e8400-e29b-41d4-a716-446655440000"), "+0 x10", "refused",
         "caller Sam Spade refused by the deny list: listed by user number 550e8400-e29b-41d4-a716-446655440000 "},
        {"an entry whose until has come", "1", {"--user", "42", "--for", "7d"}, "DOOR32.SYS",
         Door32Sys("Sam Spade", "42"), "+8d x10", "admitted", "caller Sam Spade admitted by the deny list\r\n"},
        {"DOOR32.SYS line 5 on an allow list", "2", {"--user", "42"}, "DOOR32.SYS", Door32Sys("Sam Spade", "42"),
         "+0 x10", "admitted", "caller Sam Spade admitted by the allow list: listed by user number 42 \\(added "},
        {"another number on an allow list", "2", {"--user", "42"}, "DOOR32.SYS", Door32Sys("Sam Spade", "43"), "+0 x10",
         "refused", "caller Sam Spade refused by the allow list\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteConfig("Jane Doe", c.Mode);
        dir.WriteList({"Bob Roe", "Ann Lee"});
        dir.WriteExitProgram();
        // The DORINFO row has no bytes in the table; the fixture writes that file from the two
        // parts of the name.
        if (c.DropName == "DORINFO1.DEF")
            dir.WriteDorinfo("SAM", "SPADE");
        else
            dir.Write(c.DropName, c.DropBytes);
        std::vector<std::string> add = {"NAMES.LST", "add"};
        add.insert(add.end(), c.Add.begin(), c.Add.end());
        ToolRun added = RunList(dir.Path, add);
        ASSERT_EQ(added.Status, 0) << added.Err;
        std::string output;
        EXPECT_EQ(Verdict(dir, c.DropName, output, c.FakeTime), c.Verdict) << output;
        const std::string log = dir.Read("Varnix.LOG");
        // A search and not a full match, since the log may hold other lines around the caller's.
        EXPECT_TRUE(std::regex_search(log, std::regex(c.Logged))) << log;
    }
}

TEST(RecordUser, TheReasonToldAndTheNameAndHandleStillDecideBesideTheNumber) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Bob Roe"});
    dir.WriteExitProgram();
    // The told text holds an escape character, which must reach the caller as a question mark and
    // not act on his terminal.
    ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "--user", "42", "--tell", "Second account\x1b[2J"}).Status, 0);
    dir.Write("DOOR32.SYS", Door32Sys("Sam Spade", "42"));
    std::string output;
    EXPECT_EQ(Verdict(dir, "DOOR32.SYS", output), "refused");
    EXPECT_NE(output.find("Reason: Second account?[2J\r\n"), std::string::npos) << output;
    // A listed name with an unlisted number is refused by the name, as it always was.
    dir.Write("DOOR32.SYS", Door32Sys("Bob Roe", "43"));
    EXPECT_EQ(Verdict(dir, "DOOR32.SYS", output), "refused");
    // The line ends right after "deny list": a name without a note is logged with no details, even
    // though a record with another entry exists.
    EXPECT_NE(dir.Read("Varnix.LOG").find("caller Bob Roe refused by the deny list\r\n"), std::string::npos)
        << dir.Read("Varnix.LOG");
    // Removed, the number lets him in again.
    ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "remove", "--user", "042"}).Status, 0);
    // The same drop file as in the first call, so the changed verdict comes from the removal,
    // which was given 042 for the entry 42.
    dir.Write("DOOR32.SYS", Door32Sys("Sam Spade", "42"));
    EXPECT_EQ(Verdict(dir, "DOOR32.SYS", output), "admitted");
}

TEST(RecordUser, AListWithoutARecordIsCheckedWithoutOpeningOne) {
    // The door looks for the record's file and opens nothing when it is not
    // there: no file of it is made or opened.
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Bob Roe"});
    dir.WriteExitProgram();
    dir.Write("DOOR32.SYS", Door32Sys("Sam Spade", "42"));
    // The watch starts after the fixture has written its files and before the door runs, so those
    // writes are not reported. Non-blocking mode lets the read loop below end once the queue is
    // empty; otherwise it would hang there.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // IN_OPEN also catches an attempt that opens an existing file without making one, which the
    // check for the file at the end could not show.
    inotify_add_watch(watch, dir.Path.c_str(), IN_OPEN | IN_CREATE);
    std::string output;
    // Verdict returns after the door has exited, so its events are already queued when they are
    // read.
    EXPECT_EQ(Verdict(dir, "DOOR32.SYS", output), "admitted");
    // The buffer is read through inotify_event pointers and needs that type's alignment.
    alignas(inotify_event) char buffer[8192];
    ssize_t got;
    while ((got = read(watch, buffer, sizeof buffer)) > 0)
        for (char* at = buffer; at < buffer + got;) {
            // Events differ in size: a fixed head, then len bytes of name. The step to the next
            // one must add both. An event on the directory itself has len 0 and no name to read.
            const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
            const std::string name = event->len != 0 ? event->name : "";
            // The search is for a part of the name, so a companion file such as
            // NAMES.LST.db-journal counts as well.
            EXPECT_EQ(name.find("NAMES.LST.db"), std::string::npos) << name << " was opened or made";
            at += sizeof(inotify_event) + event->len;
        }
    close(watch);
    EXPECT_FALSE(dir.Exists("NAMES.LST.db"));
}

TEST(RecordUser, TheToolAddsShowsChecksAndRemovesUserNumbers) {
    FixtureDir dir;
    ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "bob roe"}).Status, 0);
    // One --user covers both numbers, and they share the reason and the end time.
    ToolRun add = RunList(dir.Path, {"NAMES.LST", "add", "--user", "0042", "7", "--reason", "alt\x1b[2J", "--for", "7d"});
    EXPECT_EQ(add.Status, 0) << add.Err;
    // Adding a number again is no error: the status is 0 with a message, and the show below still
    // finds the first reason and end time. It also adds no line to the history.
    ToolRun again = RunList(dir.Path, {"NAMES.LST", "add", "--user", "42"});
    EXPECT_EQ(again.Status, 0);
    EXPECT_EQ(again.Err, "varnix-list: NAMES.LST: the user number 42 is on the list already\n");
    const std::string stamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d";
    ToolRun show = RunList(dir.Path, {"NAMES.LST", "show"});
    EXPECT_EQ(show.Status, 0);
    // Names are numbered, while user numbers follow them with a # in place of a position. The
    // entry 0042 is shown as 42, and its reason with the escape character as a question mark.
    EXPECT_TRUE(std::regex_match(show.Out, std::regex("1  Bob Roe  \\(added " + stamp + " by [^)]+\\)\n"
                                                      "#  42  \\(user number; added " + stamp + " by [^;]+; until " +
                                                      stamp + "; reason: alt\\?\\[2J\\)\n"
                                                      "#  7  \\(user number; .*\\)\n")))
        << show.Out;
    ToolRun why = RunList(dir.Path, {"NAMES.LST", "check", "--user", "42", "--why"});
    EXPECT_EQ(why.Status, 0);
    EXPECT_TRUE(std::regex_match(why.Out, std::regex("user number 42: listed: user number 42 \\(added " + stamp +
                                                     " by [^;]+; until " + stamp + "; reason: alt\\?\\[2J\\)\n")))
        << why.Out;
    // Status 1 means not listed and comes without an error text for a check; status 2 means that
    // the arguments themselves were refused. The last row asks to remove one listed and one
    // unlisted number together, which has to fail as a whole.
    const struct {
        std::vector<std::string> Args;
        int Status;
        std::string Out, Err;
    } cases[] = {
        {{"check", "--user", "43"}, 1, "", ""},
        {{"check", "--user", "43", "--why"}, 1, "user number 43: not listed: no entry of user number 43\n", ""},
        {{"check", "42"}, 1, "", ""},  // a name 42 is no user number
        {{"check", "--user", "0"}, 2, "", "varnix-list: the user number \"0\" is 0 (numbers start at 1)\n"},
        {{"add", "--user", "a b"}, 2, "",
         "varnix-list: the user number \"a b\" holds a blank, a control character or a byte that is no ASCII\n"},
        {{"add", "--user", "--pattern", "1"}, 2, "", "varnix-list: --user and --pattern cannot both be given\n"},
        {{"history", "--user"}, 2, "", "varnix-list: --user belongs to add, remove and check\n"},
        {{"remove", "--user", "42", "99"}, 1, "", "varnix-list: NAMES.LST: the user number 99 is not on the list\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
        std::vector<std::string> args = {"NAMES.LST"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        ToolRun run = RunList(dir.Path, args);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, c.Err);
    }
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "--user", "42"}).Status, 0) << "a failed removal removes nothing";
    ToolRun remove = RunList(dir.Path, {"NAMES.LST", "remove", "--user", "42"});
    EXPECT_EQ(remove.Status, 0) << remove.Err;
    // The same check gave 0 just before the removal, so the 1 is the removal's doing.
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "--user", "42"}).Status, 1);
    // After the until, the next change removes the other number for good.
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "--user", "7"}, "", {}, "+8d").Status, 1);
    // The check above just ignores the expired number 7. This add, run under the same shifted
    // clock, is the change that takes it out of the record and writes its expire line.
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "ann lee"}, "", {}, "+8d").Status, 0);
    std::vector<std::string> history = RecordHistory(dir / "NAMES.LST");
    // The six are the adds of Bob Roe, 42 and 7, the removal of 42, the expiry of 7 and the add of
    // Ann Lee. The repeated add and the failed removal must not appear.
    ASSERT_EQ(history.size(), 6u);
    // The compared start ends in a blank, so that a longer number such as 420 would not pass for
    // 42.
    EXPECT_EQ(history[1].substr(0, 12), "add user 42 ");
    EXPECT_EQ(history[2].substr(0, 11), "add user 7 ");
    EXPECT_EQ(history[3].substr(0, 15), "remove user 42 ");
    EXPECT_EQ(history[4].substr(0, 14), "expire user 7 ");
    // With both numbers gone, the listing must hold no user number line at all.
    const std::string shown = RunList(dir.Path, {"NAMES.LST", "show"}).Out;
    EXPECT_EQ(shown.find("user number"), std::string::npos) << shown;
    // The activity log has to tell of the same four changes as the history, with the expiry logged
    // by its end time instead of by the tool's name.
    const std::string activity = dir.Read("Varnix.LOG");
    for (const char* event : {" added user number 42 by varnix-list (", " added user number 7 by varnix-list (",
                              " removed user number 42 by varnix-list (", " expired user number 7 removed (until "})
        EXPECT_NE(activity.find(event), std::string::npos) << event << "\n" << activity;
}

}  // namespace varnix
