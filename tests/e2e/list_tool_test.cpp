// build/varnix-list on real files, beside real calls of build/varnix: each
// command, the errors of a Unix tool that change nothing, the export read
// back by an import, a check that agrees with the door's own on a table of
// names, the notes that the menu and the tool keep (who, when, why, until,
// patterns, expired entries), a damaged notes file refusing the caller, and
// sixteen doors and the tool changing one list at once.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

#include "tests/support/call_fixture.h"
#include "tests/support/list_tool_run.h"
#include "tests/support/record_text.h"

namespace varnix {

namespace {

namespace fs = std::filesystem;

// The ends of the door's answers to an add and a removal, matched byte for byte, CR LF included.
// Most tests put the stored name in front; the sixteen doors wait for the bare end.
const std::string Added = " has been added to the list.\r\n";
const std::string Removed = " has been removed for the list.\r\n";
// CheckAgreesWithTheDoorOnATableOfNames takes this prompt as the sign that the door has refused a
// caller, and answers it with a key.
const std::string KeyPrompt = "Press a key to continue\r\n";
// A regular expression fragment, spliced into larger ones: date, time and a numeric offset, as in
// 2026-12-01T10:00:00+00:00. A time that ends in Z does not match, so the tests that write such an
// until compare it as plain text.
const std::string Stamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d";

// Goes by the real user, not the effective one, and falls back to a text such as "uid 1000" for a
// user without a passwd entry. The tests expect this text in notes, in the history and in the log,
// so it has to agree with what the tool writes.
std::string Login() {
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_name : "uid " + std::to_string(getuid());
}

// The bytes of a whole list file: the records one after another with nothing between them. Tests
// compare it with the file as read, so order, case and padding all count.
std::string Records(const std::vector<std::string>& names) {
    std::string bytes;
    for (const std::string& name : names) bytes += ListRecord(name);
    return bytes;
}

/// The events of an activity log, without their time stamps; fails the test
/// for a line of another form.
std::vector<std::string> LogEvents(const std::string& log) {
    std::vector<std::string> events;
    // The node number is matched but not captured, so "2026-12-01T10:00:00+00:00 node 3 added Zed"
    // and the same line without "node 3" both give "added Zed". The CR must be the last byte
    // before the line feed.
    static const std::regex Line(Stamp + "(?: node \\d+)? (.*)\r");
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = log.find('\n', at);
        // A last line without a line feed still counts: end becomes the size of the log, and the
        // next step puts at beyond it, which ends the loop.
        if (end == std::string::npos) end = log.size();
        std::smatch parts;
        std::string line = log.substr(at, end - at);
        // The match results point into line, so it has to be a named string that outlives them. A
        // line that does not match fails the test but still adds an empty event, which keeps the
        // indexes of the later events right.
        EXPECT_TRUE(std::regex_match(line, parts, Line)) << line;
        events.push_back(parts[1]);
    }
    return events;
}

/// Notes (RecordNotes, or a notes file) as "kind name by reason until?" lines, the times
/// left out but for whether an until is there.
std::vector<std::string> NoteSummary(const std::string& notes) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < notes.size(); at = end + 1) {
        end = notes.find('\n', at);
        std::string line = notes.substr(at, end - at);
        // Blank lines and comment lines are no notes and are left out of the summary.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        // Splits at each tab and keeps empty fields, also the last one. A line that ends in two
        // tabs, with neither reason nor until, therefore still gives six fields: kind, name, time
        // added, by whom, reason, until.
        for (size_t from = 0, tab;; from = tab + 1) {
            tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
        }
        EXPECT_EQ(fields.size(), 6u) << line;
        // The check above only reports a wrong count; without this step the lines below would read
        // fields that are not there.
        if (fields.size() != 6) continue;
        EXPECT_TRUE(std::regex_match(fields[2], std::regex(Stamp))) << line;
        // An empty reason or until leaves its part out. A note with both becomes "name Mal Ory by
        // root for flooding the chat until", one with neither "name Zed by root".
        lines.push_back(fields[0] + " " + fields[1] + " by " + fields[3] + (fields[4].empty() ? "" : " for " + fields[4]) +
                        (fields[5].empty() ? "" : " until"));
    }
    // Sorted, so the expected lists in the tests must be in byte order too: "name" before
    // "pattern", and "*bot" before "spam*". The order in which notes were made is lost here.
    std::sort(lines.begin(), lines.end());
    return lines;
}

/// A note line with the given until, written by hand as a sysop might.
std::string NoteLineFor(const std::string& kind, const std::string& name, const std::string& until) {
    // The reason is left empty. An empty until gives an entry that does not expire; the time added
    // is fixed and plays no part in whether the entry counts.
    return kind + "\t" + name + "\t2026-12-01T10:00:00+00:00\tjane\t\t" + until + "\n";
}

}  // namespace

// One list is carried through the whole test, so each step relies on the records left by the step
// before. The list does not exist at first; the first add makes it.
TEST(ListTool, AddShowRemoveAndExportThroughTheRealProgram) {
    FixtureDir dir;
    const std::string by = " by varnix-list (" + Login() + ")";
    ToolRun add = RunList(dir.Path, {"NAMES.LST", "add", "bob roe", "MARY-ANN O'NEIL", "Bartholomew Featherstonehaughwilliam"});
    EXPECT_EQ(add.Status, 0) << add.Err;
    // The last name has 36 bytes. An add from the command line cuts it with a warning and still
    // ends with status 0, while an import refuses a name of that length.
    EXPECT_EQ(add.Err, "varnix-list: \"Bartholomew Featherstonehaughwilliam\" is longer than a record: cut to its first 35 bytes\n");
    // An add stores names with capitals at the start of each part, also after a hyphen or an
    // apostrophe: "MARY-ANN O'NEIL" becomes "Mary-Ann O'Neil".
    EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Bob Roe", "Mary-Ann O'Neil", "Bartholomew Featherstonehaughwillia"}));
    // A name already there, in any case, is not added twice.
    ToolRun again = RunList(dir.Path, {"NAMES.LST", "add", "BOB ROE", "ann lee", "Ann Lee"});
    EXPECT_EQ(again.Status, 0);
    // The messages give the name in its stored form, "Bob Roe", not as typed. The second "Ann Lee"
    // is found although the first was only added by the same call.
    EXPECT_EQ(again.Err, "varnix-list: NAMES.LST: Bob Roe is on the list already\nvarnix-list: NAMES.LST: Ann Lee is on the list already\n");
    EXPECT_EQ(dir.Read("NAMES.LST"),
              Records({"Bob Roe", "Mary-Ann O'Neil", "Bartholomew Featherstonehaughwillia", "Ann Lee"}));

    ToolRun show = RunList(dir.Path, {"NAMES.LST"});
    EXPECT_EQ(show.Status, 0) << show.Err;
    // The number is the record's place in the file. The parentheses are escaped because they
    // belong to the output, and regex_match wants the whole output, so an extra line would fail
    // too.
    EXPECT_TRUE(std::regex_match(show.Out, std::regex("1  Bob Roe  \\(added " + Stamp + " by " + Login() + "\\)\n"
                                                      "2  Mary-Ann O'Neil  \\(added .*\\)\n"
                                                      "3  Bartholomew Featherstonehaughwillia  \\(added .*\\)\n"
                                                      "4  Ann Lee  \\(added .*\\)\n")))
        << show.Out;
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "show"}).Out, show.Out);

    // A removal of a name not there says so, exits 1 and removes nothing,
    // also not the names beside it that are there.
    ToolRun missing = RunList(dir.Path, {"NAMES.LST", "remove", "bob roe", "Guest Caller"});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_EQ(missing.Err, "varnix-list: NAMES.LST: Guest Caller is not on the list\n");
    // Four records of 35 bytes, 140 in all: "bob roe" is on the list but was not removed, because
    // the other name of the same call was missing.
    EXPECT_EQ(dir.Read("NAMES.LST").size(), 4u * 35);
    ToolRun remove = RunList(dir.Path, {"NAMES.LST", "remove", "BOB ROE"});
    EXPECT_EQ(remove.Status, 0) << remove.Err;
    EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Mary-Ann O'Neil", "Bartholomew Featherstonehaughwillia", "Ann Lee"}));
    // The removed name's note has gone with its record, and the three others keep theirs.
    EXPECT_EQ(NoteSummary(RecordNotes(dir / "NAMES.LST")),
              (std::vector<std::string>{"name Ann Lee by " + Login(), "name Bartholomew Featherstonehaughwillia by " + Login(),
                                        "name Mary-Ann O'Neil by " + Login()}));
    // The temporary file must be gone after a removal, while the lock file stays in place between
    // calls.
    EXPECT_FALSE(dir.Exists("VARNIX.TMP"));
    EXPECT_TRUE(dir.Exists("NAMES.LST.LCK"));

    ToolRun exported = RunList(dir.Path, {"NAMES.LST", "export"});
    EXPECT_EQ(exported.Status, 0);
    EXPECT_EQ(exported.Out, "Mary-Ann O'Neil\nBartholomew Featherstonehaughwillia\nAnn Lee\n");

    // Only changes are logged. The name cut short appears in its stored form, and neither the
    // repeated adds nor the failed removal leave a line.
    EXPECT_EQ(LogEvents(dir.Read("Varnix.LOG")),
              (std::vector<std::string>{"added Bob Roe" + by, "added Mary-Ann O'Neil" + by,
                                        "added Bartholomew Featherstonehaughwillia" + by, "added Ann Lee" + by,
                                        "removed Bob Roe" + by}));
}

// The two cases lie on either side of the limit: the first fragment has 20 bytes and is a record,
// the second has 17 and is none. After the add the files hold three records (105 bytes) and two
// records (70 bytes).
TEST(ListTool, AShortLastFragmentIsHandledAsTheDoorHandlesIt) {
    // 18 to 34 bytes are a record, filled out with blanks before the next
    // one; 17 or fewer are none and are written over.
    const struct {
        std::string fragment, after;
        const char* shown;
    } cases[] = {{"Half Recordxxxxxxxx ", Records({"Bob Roe", "Half Recordxxxxxxxx", "Ann Lee"}),
                  "1  Bob Roe\n2  Half Recordxxxxxxxx\n"},
                 {"Half Recordxxxxxx", Records({"Bob Roe", "Ann Lee"}), "1  Bob Roe\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment.size());
        FixtureDir dir;
        dir.Write("NAMES.LST", ListRecord("Bob Roe") + c.fragment);
        // Shown before the add, while the fragment is still short. These records were written
        // without notes, so they appear without the part in parentheses.
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST"}).Out, c.shown);
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "ann lee"}).Status, 0);
        EXPECT_EQ(dir.Read("NAMES.LST"), c.after);
    }
}

// The second line of the configuration names the list. The tests read it with a drive path, where
// VARNIX_DRIVE_C says which directory stands for C:, and with a bare file name.
TEST(ListTool, ConfigNamesTheListWithTheDoorsPathRules) {
    FixtureDir dir;
    dir.Write("bbs/lists/Names.Lst", Records({"Bob Roe"}));
    dir.Write("door/varnix1.cfg", "Jane Doe\r\nC:\\LISTS\\NAMES.LST\r\n\r\n1\r\n");
    dir.Write("door/local.cfg", "Jane Doe\r\nLOCAL.LST\r\n\r\n1\r\n");
    const std::vector<std::string> drive = {"VARNIX_DRIVE_C=" + (dir / "bbs")};
    // The configuration's own name in another case; the list found on drive C.
    ToolRun add = RunList(dir / "door", {"--config", "VARNIX1.CFG", "add", "ann lee"}, "", drive);
    EXPECT_EQ(add.Status, 0) << add.Err;
    // C:\LISTS\NAMES.LST has led to bbs/lists/Names.Lst: the directory and the file are found in
    // another case, and the existing file is changed instead of a second one being made.
    EXPECT_EQ(dir.Read("bbs/lists/Names.Lst"), Records({"Bob Roe", "Ann Lee"}));
    EXPECT_TRUE(dir.Exists("bbs/lists/Varnix.LOG")) << "the log lies beside the list";
    // The option may also follow the command and its name. Check answers by its status alone here:
    // 0 for a listed name, 1 for one that is not.
    EXPECT_EQ(RunList(dir.Path, {"check", "ANN LEE", "--config", "DOOR/VARNIX1.CFG"}, "", drive).Status, 0);
    EXPECT_EQ(RunList(dir.Path, {"--config", "door/varnix1.cfg", "check", "Guest"}, "", drive).Status, 1);
    // A list named without a directory lies in the door's directory, here
    // the configuration's, which holds the exit program.
    dir.Write("door/ZEDODEZO.EXE", "#!/bin/sh\n");
    // Run from the directory above, so a list in door/ proves that the bare name was taken from
    // the configuration's directory and not from the working directory.
    EXPECT_EQ(RunList(dir.Path, {"--config", "door/local.cfg", "add", "zed"}).Status, 0);
    EXPECT_EQ(dir.Read("door/LOCAL.LST"), Records({"Zed"}));
    // Without the drive's setting the path cannot be found.
    ToolRun noDrive = RunList(dir / "door", {"--config", "varnix1.cfg", "show"});
    // Status 2 stands for an error, apart from the 1 that means "no". The message has to give the
    // path as the configuration writes it, so that a sysop can find it there.
    EXPECT_EQ(noDrive.Status, 2);
    EXPECT_NE(noDrive.Err.find("C:\\LISTS\\NAMES.LST"), std::string::npos) << noDrive.Err;
}

TEST(ListTool, ErrorsNameTheFileAndTheCauseAndChangeNothing) {
    FixtureDir dir;
    dir.Write("NAMES.LST", Records({"Bob Roe", "Ann Lee"}));
    fs::create_directory(dir / "ADIR.LST");
    dir.Write("bad.txt", "Good Name\n# a comment\nA Name Of Thirty-Six Bytes In CP437!\nEuro \xE2\x82\xAC Sign\n\nTab\tHere\n");
    const std::string before = dir.Read("NAMES.LST");
    const struct {
        std::vector<std::string> args;
        std::string message;  // what stderr holds
    } cases[] = {
        {{"ADIR.LST", "show"}, "varnix-list: cannot open ADIR.LST: not a regular file\n"},
        {{"ADIR.LST", "add", "bob"}, "varnix-list: cannot open ADIR.LST: not a regular file\n"},
        {{"NOWHERE/NAMES.LST", "check", "bob"}, "varnix-list: cannot open NOWHERE/NAMES.LST: no such directory\n"},
        {{"--config", "MISSING.CFG"}, "varnix-list: cannot open MISSING.CFG: no such file\n"},
        {{"NAMES.LST", "frobnicate"}, "varnix-list: unknown command frobnicate (see --help)\n"},
        {{"NAMES.LST", "add", "bob", "--colour"}, "varnix-list: unknown option --colour (see --help)\n"},
        {{"NAMES.LST", "add", "   "}, "varnix-list: the name \"   \" is empty\n"},
        {{"NAMES.LST", "add", "Bob\tRoe"}, "varnix-list: the name \"Bob\tRoe\" holds a control character\n"},
        {{"NAMES.LST", "add", "x", "--for", "7 days"}, "varnix-list: --for 7 days: not a length such as 30m, 12h, 7d or 2w\n"},
        {{"NAMES.LST", "add", "x", "--until", "2001-01-01"}, "varnix-list: --until 2001-01-01: that time has passed\n"},
        {{"NAMES.LST", "add", "x", "--until", "2031-02-30"}, "varnix-list: --until 2031-02-30: no such day or time\n"},
        {{"NAMES.LST", "remove", "x", "--reason", "r"}, "varnix-list: --reason, --until and --for belong to add\n"},
        {{"NAMES.LST", "import", "missing.txt"}, "varnix-list: missing.txt: no such file or directory\n"},
        {{"NAMES.LST", "import", "bad.txt"},
         "varnix-list: bad.txt: line 3: the name is 36 bytes in CP437, a record holds 35\n"
         "varnix-list: bad.txt: line 4: the name holds the character U+20AC, which CP437 has not\n"
         "varnix-list: bad.txt: line 6: the name holds a control character\n"
         "varnix-list: bad.txt: nothing imported\n"},
    };
    // The cases share one directory and run in turn, so what one of them left behind would show in
    // the next. That is why the state of the files is checked after each case and not once at the
    // end.
    for (const auto& c : cases) {
        std::string command;
        for (const std::string& arg : c.args) command += arg + " ";
        SCOPED_TRACE(command);
        ToolRun run = RunList(dir.Path, c.args);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Err, c.message);
        // Standard output stays empty on an error, so a script that reads it gets no half answer.
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(dir.Read("NAMES.LST"), before);
        // Neither the database nor the log may appear, not even for an add whose list exists: the
        // arguments are refused before anything is made on the disk.
        EXPECT_FALSE(dir.Exists("NAMES.LST.db"));
        EXPECT_FALSE(dir.Exists("Varnix.LOG"));
        EXPECT_TRUE(fs::is_empty(dir / "ADIR.LST"));
    }
}

// Separates a list that is missing (status 1) from one that is empty or has only patterns (status
// 0) and from a directory that is missing (status 2).
TEST(ListTool, ShowingAListThatDoesNotExistSaysSoWithStatusOne) {
    const struct {
        const char* what;
        std::vector<std::string> files;  // written empty, or a notes file with a pattern
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {"no list", {}, {"NAMES.LST"}, 1, "varnix-list: NAMES.LST: the list does not exist\n"},
        {"no list, show named", {}, {"NAMES.LST", "show"}, 1, "varnix-list: NAMES.LST: the list does not exist\n"},
        {"no list, through the configuration", {"ZEDODEZO.EXE"}, {"--config", "VARNIX1.CFG"}, 1,
         "varnix-list: NAMES.LST: the list does not exist\n"},
        {"an empty list", {"NAMES.LST"}, {"NAMES.LST"}, 0, ""},
        {"only patterns", {"NAMES.LST.notes"}, {"NAMES.LST"}, 0, ""},
        {"no directory", {}, {"NOWHERE/NAMES.LST"}, 2, "varnix-list: cannot open NOWHERE/NAMES.LST: no such directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CallFixture dir;
        dir.WriteConfig();
        // Each file is written empty, but for the notes file, which gets one pattern without an
        // expiry. That pattern is enough for the list to count as existing although NAMES.LST
        // itself is not there.
        for (const std::string& file : c.files)
            dir.Write(file, file == "NAMES.LST.notes" ? NoteLineFor("pattern", "Spam*", "") : "");
        ToolRun run = RunList(dir.Path, c.args);
        EXPECT_EQ(run.Status, c.status);
        EXPECT_EQ(run.Err, c.err);
        // The patterns are shown; an empty list shows nothing.
        EXPECT_EQ(run.Out.find("Spam*") != std::string::npos, c.status == 0 && !c.files.empty() && c.files[0] != "NAMES.LST")
            << run.Out;
        if (c.status != 0) {
            EXPECT_EQ(run.Out, "");
        }
        // Showing takes no lock and makes no list: NAMES.LST is there afterwards only in the case
        // that wrote it beforehand.
        EXPECT_FALSE(dir.Exists("NAMES.LST.LCK"));
        EXPECT_EQ(dir.Exists("NAMES.LST"), std::find(c.files.begin(), c.files.end(), "NAMES.LST") != c.files.end());
    }
}

// The round trip works on bytes: the records are CP437, the exported text is UTF-8, and the import
// has to lead back to the same records.
TEST(ListTool, ExportThenImportGivesTheSameList) {
    FixtureDir dir;
    // Names as the door may hold them: CP437 letters and a control byte's
    // glyph, a leading blank, names that look like a comment or an escape,
    // a whole record, and the case as another tool wrote it.
    const std::vector<std::string> names = {"J\x81rgen M\x94ller", "#1 Fan",    "\\Back Slash", " Leading Blank",
                                            "  #Two Blanks",       "Smile\x01", "BOB ROE",      std::string(35, 'x')};
    dir.Write("FROM.LST", Records(names) + ListRecord(""));  // a record of blanks names no one
    ToolRun exported = RunList(dir.Path, {"FROM.LST", "export"});
    ASSERT_EQ(exported.Status, 0) << exported.Err;
    // A backslash goes before a # that would otherwise start a comment, before blanks that lead up
    // to a #, and before a backslash at the start. " Leading Blank" needs none. Bytes 0x81, 0x94
    // and 0x01 come out as their CP437 characters, the last as a smiling face.
    EXPECT_EQ(exported.Out, "J\xC3\xBCrgen M\xC3\xB6ller\n\\#1 Fan\n\\\\Back Slash\n Leading Blank\n\\  #Two Blanks\n"
                            "Smile\xE2\x98\xBA\nBOB ROE\n" + std::string(35, 'x') + "\n");
    ToolRun imported = RunList(dir.Path, {"TO.LST", "import", "-"}, exported.Out);
    EXPECT_EQ(imported.Status, 0) << imported.Err;
    // An import keeps the case as given, so "BOB ROE" stays as it is where an add would store "Bob
    // Roe". The record of blanks has not come along.
    EXPECT_EQ(dir.Read("TO.LST"), Records(names));
    EXPECT_EQ(RunList(dir.Path, {"TO.LST", "export"}).Out, exported.Out);

    // A file of names as a sysop keeps them: comments, blank lines, CR LF,
    // trailing blanks, CP437 and UTF-8 lines side by side, names already there.
    dir.Write("more.txt", "# the regulars\r\n\r\nAnn Lee  \r\n   # indented comment\nJ\x81rgen M\x94ller\nann lee\n");
    ToolRun more = RunList(dir.Path, {"TO.LST", "import", "more.txt"});
    EXPECT_EQ(more.Status, 0);
    // An import's message gives the name as the file has it, "ann lee", and writes it in UTF-8
    // even when the line was CP437.
    EXPECT_EQ(more.Err, "varnix-list: TO.LST: J\xC3\xBCrgen M\xC3\xB6ller is on the list already\n"
                        "varnix-list: TO.LST: ann lee is on the list already\n");
    // Of the six lines only one gives a new record: the CR and the trailing blanks are cut from
    // "Ann Lee", and the indented comment is passed over like the first one.
    EXPECT_EQ(dir.Read("TO.LST"), Records(names) + ListRecord("Ann Lee"));
}

// In the first case six lines hold four names, one comment and one blank line. "Ann Lee" and "Zed
// Roe" are added; "Bob Roe" was listed before and "ann lee" repeats a name of the same file, hence
// 2 added, 2 listed already, 2 passed over.
TEST(ListTool, AnImportEndsWithOneSummaryLineAndLogsOneLine) {
    const std::string by = " by varnix-list (" + Login() + ")";
    const struct {
        const char* What;
        std::vector<std::string> Args;  // after NAMES.LST import
        std::string Input;              // the file's, or standard input's
        int Status;
        std::string Out, Err;
        std::vector<std::string> Log;  // the lines of Varnix.LOG
        std::vector<std::string> List;
    } cases[] = {
        {"names new and listed, given twice, comments and blank lines", {"names.txt"},
         "# regulars\nAnn Lee\n\nBob Roe\nann lee\nZed Roe\n", 0,
         "imported 4 names: 2 added, 2 on the list already, 2 lines passed over\n",
         "varnix-list: NAMES.LST: Bob Roe is on the list already\nvarnix-list: NAMES.LST: ann lee is on the list already\n",
         {"imported 4 names from names.txt" + by + ": 2 added, 2 on the list already"},
         {"Bob Roe", "Ann Lee", "Zed Roe"}},
        {"one name from standard input", {"-"}, "Ann Lee\n", 0,
         "imported 1 name: 1 added, 0 on the list already, 0 lines passed over\n", "",
         {"imported 1 name from standard input" + by + ": 1 added, 0 on the list already"}, {"Bob Roe", "Ann Lee"}},
        {"nothing but a comment", {"-"}, "# none\n", 0,
         "imported 0 names: 0 added, 0 on the list already, 1 line passed over\n", "", {}, {"Bob Roe"}},
        {"-q: no summary, nor the names on the list already", {"-q", "names.txt"}, "Bob Roe\nAnn Lee\n", 0, "", "",
         {"imported 2 names from names.txt" + by + ": 1 added, 1 on the list already"}, {"Bob Roe", "Ann Lee"}},
        {"--quiet with a bad line: the error still said", {"--quiet", "names.txt"}, "Ann Lee\n\x01\n", 2, "",
         "varnix-list: names.txt: line 2: the name holds a control character\nvarnix-list: names.txt: nothing imported\n", {},
         {"Bob Roe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FixtureDir dir;
        ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "bob roe"}).Status, 0);
        // The setup's own add has written a line to the log. Its length is kept so that only what
        // the import appends is compared below.
        const std::string logBefore = dir.Read("Varnix.LOG");
        dir.Write("names.txt", c.Input);
        std::vector<std::string> args = {"NAMES.LST", "import"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        // The same text lies in names.txt and on standard input; the arguments of the case decide
        // which of the two the tool reads.
        ToolRun run = RunList(dir.Path, args, c.Input);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, c.Err);
        // The log line comes whether or not -q is given. An import without a single name logs
        // nothing, and neither does one that a bad line stopped.
        EXPECT_EQ(LogEvents(dir.Read("Varnix.LOG").substr(logBefore.size())), c.Log);
        EXPECT_EQ(dir.Read("NAMES.LST"), Records(c.List));
    }
    // The history keeps every name an import added.
    FixtureDir dir;
    ASSERT_EQ(RunList(dir.Path, {"NAMES.LST", "import", "-"}, "Ann Lee\nZed Roe\n").Status, 0);
    // The log sums an import up in one line, but the history has an entry for each name, in the
    // order of the input.
    EXPECT_EQ(RecordHistory(dir / "NAMES.LST"),
              (std::vector<std::string>{"import Ann Lee (varnix-list (" + Login() + "))",
                                        "import Zed Roe (varnix-list (" + Login() + "))"}));
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "-q", "Eve"}).Err, "varnix-list: -q belongs to import\n");
}

// Each caller of the table is put to a real door and to the tool's check, and both must give the
// answer in the table. The doors share one list, but each has a directory of its own for its
// caller and its exit program.
TEST(ListTool, CheckAgreesWithTheDoorOnATableOfNames) {
    FixtureDir shared;
    const std::string list = shared / "NAMES.LST";
    const std::string longName = "Bartholomew Featherstonehaughwilliam";  // 36 bytes
    // The third record holds the first 35 of the name's 36 bytes. The full name is cut the same
    // way before it is compared and matches; the name two letters shorter has 34 bytes and does
    // not.
    shared.Write("NAMES.LST", Records({"Bob", "BOB ROE", longName.substr(0, 35), "Mal Ory", "Eve Bad"}));
    // The first three records have no note and count as listed all the same. For the table to
    // hold, the times in 2026 must lie behind the machine's clock and those in 2099 ahead of it.
    shared.Write("NAMES.LST.notes", NoteLineFor("name", "Mal Ory", "2026-01-01T00:00:00Z") +
                                        NoteLineFor("name", "Eve Bad", "2099-01-01T00:00:00Z") +
                                        NoteLineFor("pattern", "Spam*", "") + NoteLineFor("pattern", "A?n Lee", "") +
                                        NoteLineFor("pattern", "Old*", "2026-01-01T00:00:00+01:00"));
    // In a pattern ? stands for exactly one character, so "A?n Lee" matches "ANN LEE" but not "AN
    // LEE". Patterns, like records, are compared without regard to case.
    const struct {
        const char *first, *last;
        bool listed;
    } callers[] = {
        {"BOB", "", true},                                   // "Bob " with the blank DORINFO leaves
        {"bob", "roe", true},                                // the record's case does not count
        {"BOB", "ROES", false},                              // the whole name, not a part
        {"BARTHOLOMEW", "FEATHERSTONEHAUGHWILLIAM", true},   // cut to 35 bytes as the record
        {"BARTHOLOMEW", "FEATHERSTONEHAUGHWILLI", false},
        {"MAL", "ORY", false},                               // the entry has expired
        {"EVE", "BAD", true},                                // it has not
        {"SPAMMER", "JOE", true},                            // a pattern
        {"ANN", "LEE", true},                                // a pattern with ?
        {"AN", "LEE", false},
        {"OLD", "TIMER", false},                             // an expired pattern
        {"GUEST", "CALLER", false},
    };
    const std::string notesBefore = shared.Read("NAMES.LST.notes");
    // The directories are kept to the end of the test because EXIT.RAN is looked for in each of
    // them after its door has ended.
    std::vector<std::unique_ptr<CallFixture>> dirs;
    std::vector<DoorProcess> doors;
    for (const auto& c : callers) {
        auto dir = std::make_unique<CallFixture>();
        dir->WriteConfig("Jane Doe", "1", list);
        dir->WriteDorinfo(c.first, c.last);
        dir->WriteExitProgram();
        doors.push_back(StartDoor(dir->CallOptions()));
        dirs.push_back(std::move(dir));
    }
    std::vector<std::thread> calls;
    // -1 means no answer yet, 0 admitted, 1 refused. Each thread writes only its own int, so no
    // lock is needed; the vector must not change its size while the threads run.
    std::vector<int> refused(doors.size(), -1);
    for (size_t i = 0; i < doors.size(); ++i)
        calls.emplace_back([&, i] {
            // The admission's greeting or the refusal's key prompt, whichever comes.
            for (int tries = 0; tries < 2000 && refused[i] < 0; ++tries) {
                // The output is read afresh on each try, up to 2000 tries with 10 ms between them,
                // so a door has at least 20 seconds to answer.
                std::string output = LineOutput(doors[i]);
                if (output.find("enjoy the game.") != std::string::npos) refused[i] = 0;
                if (output.find(KeyPrompt) != std::string::npos) refused[i] = 1;
                if (refused[i] < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // A refused caller's door waits at the key prompt and would not end without this key.
            if (refused[i] == 1) SendToLine(doors[i], "k");
        });
    // All answers must be in before refused is read below.
    for (std::thread& call : calls) call.join();
    for (size_t i = 0; i < doors.size(); ++i) {
        const auto& c = callers[i];
        std::string name = std::string(c.first) + " " + c.last;
        SCOPED_TRACE("\"" + name + "\"");
        WaitDoorExit(doors[i]);
        // A door that gave no answer still has -1 here and fails in either case, since the table
        // gives only 0 or 1.
        EXPECT_EQ(refused[i], int(c.listed)) << "the door\n" << LineOutput(doors[i]);
        // The exit program runs for refused callers only, so its mark is a second sign of the
        // door's decision beside the text on the line.
        EXPECT_EQ(dirs[i]->Exists("EXIT.RAN"), c.listed);
        ToolRun check = RunList(shared.Path, {"NAMES.LST", "check", name});
        EXPECT_EQ(check.Status, c.listed ? 0 : 1) << check.Err;
    }
    // Checks only read: the expired entries stay until the next change.
    EXPECT_EQ(shared.Read("NAMES.LST.notes"), notesBefore);
    EXPECT_EQ(shared.Read("NAMES.LST").size(), 5u * 35);
}

// Times are moved on by the fake clock given to single calls, not by waiting. The files stay as
// they are between the calls, so the same list is seen now and two hours later.
TEST(ListTool, NotesCarryWhoWhyAndUntilAndTheNextChangeRemovesWhatExpired) {
    FixtureDir dir;
    const std::string by = " by varnix-list (" + Login() + ")";
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "mal ory", "--reason", "flooding the chat", "--for", "1h"}).Status, 0);
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "Eve Bad", "--until", "2099-06-30"}).Status, 0);
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "--pattern", "spam*", "--for", "30m"}).Status, 0);
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "--pattern", "*bot", "--reason", "bots"}).Status, 0);
    ToolRun twice = RunList(dir.Path, {"NAMES.LST", "add", "--pattern", "SPAM*"});
    // Patterns are compared without regard to case, so "SPAM*" is the "spam*" already there.
    // Unlike with a name, the message repeats the pattern as typed.
    EXPECT_EQ(twice.Err, "varnix-list: NAMES.LST: the pattern SPAM* is on the list already\n");
    EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Mal Ory", "Eve Bad"})) << "a pattern is never a record";
    EXPECT_EQ(NoteSummary(RecordNotes(dir / "NAMES.LST")),
              (std::vector<std::string>{"name Eve Bad by " + Login() + " until",
                                        "name Mal Ory by " + Login() + " for flooding the chat until",
                                        "pattern *bot by " + Login() + " for bots", "pattern spam* by " + Login() + " until"}));
    ToolRun show = RunList(dir.Path, {"NAMES.LST", "show"});
    // Records come first with their numbers, then the patterns, marked with a star in place of a
    // number. A day without a time means midnight at its start, in local time, which is why only
    // the offset is left open for Eve Bad.
    EXPECT_TRUE(std::regex_match(show.Out, std::regex("1  Mal Ory  \\(added " + Stamp + " by .*; until " + Stamp +
                                                      "; reason: flooding the chat\\)\n"
                                                      "2  Eve Bad  \\(added .*; until 2099-06-30T00:00:00[+-]\\d\\d:\\d\\d\\)\n"
                                                      "\\*  spam\\*  \\(pattern; added .*; until .*\\)\n"
                                                      "\\*  \\*bot  \\(pattern; added .*; reason: bots\\)\n")))
        << show.Out;
    // The first and the last name are records; "Spam King" is caught by spam* and "Robot" by *bot.
    for (const char* name : {"Mal Ory", "Spam King", "Robot", "Eve Bad"})
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", name}).Status, 0) << name;

    // Two hours on: Mal Ory and spam* have expired; a check says so at once,
    // show marks them, and the next change takes them away for good.
    const std::string later = "+2h";
    // The limits of one hour and of thirty minutes have both run out by then, while *bot has none
    // and still catches "robot".
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "mal ory"}, "", {}, later).Status, 1);
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "spam king"}, "", {}, later).Status, 1);
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "robot"}, "", {}, later).Status, 0);
    EXPECT_NE(RunList(dir.Path, {"NAMES.LST"}, "", {}, later).Out.find("(expired)"), std::string::npos);
    // The checks and the show above have removed nothing, although they treated the two entries as
    // expired.
    EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Mal Ory", "Eve Bad"}));
    ToolRun change = RunList(dir.Path, {"NAMES.LST", "add", "zed"}, "", {}, "+2h x20");
    EXPECT_EQ(change.Status, 0) << change.Err;
    EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Eve Bad", "Zed"}));
    EXPECT_EQ(NoteSummary(RecordNotes(dir / "NAMES.LST")),
              (std::vector<std::string>{"name Eve Bad by " + Login() + " until", "name Zed by " + Login(),
                                        "pattern *bot by " + Login() + " for bots"}));
    std::vector<std::string> events = LogEvents(dir.Read("Varnix.LOG"));
    // Four events from the four adds, none from the repeated pattern, then two expiries and the
    // add of Zed. The expired entries are logged before the change that cleared them away.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_TRUE(std::regex_match(events[4], std::regex("expired entry Mal Ory removed \\(until " + Stamp + "\\)")))
        << events[4];
    EXPECT_TRUE(std::regex_match(events[5], std::regex("expired pattern spam\\* removed \\(until .*\\)"))) << events[5];
    EXPECT_EQ(events[6], "added Zed" + by);

    // Patterns go with remove --pattern; the last name's removal takes its note.
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "remove", "--pattern", "spam*"}).Status, 1);
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "remove", "--pattern", "*BOT"}).Status, 0);
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "remove", "eve bad", "zed"}, "", {}, "+0 x20").Status, 0);
    // When the last name goes, the list file itself is removed and not left empty. The notes can
    // still be asked for and are empty.
    EXPECT_FALSE(dir.Exists("NAMES.LST"));
    EXPECT_EQ(RecordNotes(dir / "NAMES.LST"), "");
}

// The menu's choices are 1 to add, 2 to remove and E to leave. The same at is passed to each
// helper in turn, so the steps follow one another through the door's output.
TEST(ListTool, TheMenuRecordsWhoAndWhenAndItsChangesRemoveWhatExpired) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Bob Roe", "Mal Ory"});
    dir.Write("NAMES.LST.notes", NoteLineFor("name", "Mal Ory", "2026-01-01T00:00:00Z"));
    dir.WriteDorinfo("JANE", "DOE");
    DoorProcess door = StartDoor(dir.CallOptions());
    size_t at = 0;
    ASSERT_TRUE(ChooseWithName(door, at, "1", "ann lee"));
    ASSERT_TRUE(ReachLine(door, at, "Ann Lee" + Added)) << LineOutput(door);
    // The first change removes Mal Ory, whose time has passed, and adds Ann Lee. Bob Roe has no
    // note and so cannot expire.
    EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Bob Roe", "Ann Lee"}));
    // The note names the moderator at the menu, not the system user who runs the door, whose name
    // the tool would write.
    EXPECT_EQ(NoteSummary(RecordNotes(dir / "NAMES.LST")), std::vector<std::string>{"name Ann Lee by Jane Doe"});
    ASSERT_TRUE(ChooseWithName(door, at, "2", "ann lee"));
    ASSERT_TRUE(ReachLine(door, at, "Ann Lee" + Removed)) << LineOutput(door);
    // The menu has to be back before E is sent, so that the key is read as a choice.
    ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes));
    SendToLine(door, "E");
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Bob Roe"}));
    EXPECT_EQ(RecordNotes(dir / "NAMES.LST"), "");
    // The notes file was taken over by the first change, and is kept aside.
    EXPECT_FALSE(dir.Exists("NAMES.LST.notes"));
    EXPECT_EQ(dir.Read("NAMES.LST.notes.taken"), NoteLineFor("name", "Mal Ory", "2026-01-01T00:00:00Z"));
    std::vector<std::string> events = LogEvents(dir.Read("Varnix.LOG"));
    ASSERT_GE(events.size(), 5u);
    // The order matters: the notes file is taken over first, or the expiry of Mal Ory would not be
    // known; then the expired entry goes; only then comes the change itself. The first event is
    // not checked.
    EXPECT_NE(events[1].find("NAMES.LST.notes taken over into "), std::string::npos) << events[1];
    EXPECT_EQ(events[2], "expired entry Mal Ory removed (until 2026-01-01T00:00:00Z)");
    EXPECT_EQ(events[3], "moderator added Ann Lee");
    EXPECT_EQ(events[4], "moderator removed Ann Lee");
}

// Tool and menu work on the same notes. An add of a listed name must leave them alone from either
// side, and a removal must take each record of the name, however many there are.
TEST(ListTool, TheMenuKeepsTheToolsNoteOnAnAddAndRemovesEveryRecordWithIt) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteDorinfo("JANE", "DOE");
    ToolRun add = RunList(dir.Path, {"NAMES.LST", "add", "bob roe", "ann lee", "--reason", "abusive in chat"});
    ASSERT_EQ(add.Status, 0) << add.Err;
    // Taken as a whole, times included, so that even a renewed time stamp would show in the
    // comparisons below.
    const std::string notes = RecordNotes(dir / "NAMES.LST");
    // The tool adds a listed name no more than the menu does: said, status 0, nothing changed.
    dir.Write("ZEDODEZO.EXE", "#!/bin/sh\n");  // the configuration lies in the door's directory
    ToolRun again = RunList(dir.Path, {"--config", "VARNIX1.CFG", "add", "BOB ROE", "--reason", "again"});
    EXPECT_EQ(again.Status, 0);
    EXPECT_EQ(again.Err, "varnix-list: NAMES.LST: Bob Roe is on the list already\n");
    // The reason "again" is dropped: the first note stands, with "abusive in chat".
    EXPECT_EQ(RecordNotes(dir / "NAMES.LST"), notes);
    EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Bob Roe", "Ann Lee"}));

    DoorProcess door = StartDoor(dir.CallOptions());
    size_t at = 0;
    ASSERT_TRUE(ChooseWithName(door, at, "1", "bob roe"));
    ASSERT_TRUE(ReachLine(door, at, "Bob Roe is on the list already.\r\n")) << LineOutput(door);
    EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Bob Roe", "Ann Lee"}));
    EXPECT_EQ(RecordNotes(dir / "NAMES.LST"), notes);
    // A second record of the name, as an older list may hold one.
    dir.Write("NAMES.LST", Records({"Bob Roe", "Ann Lee", "BOB ROE"}));
    // Two of the three records are "Bob Roe" when case is ignored. One removal takes both, which
    // the log shows as "(2 records)", and leaves Ann Lee with the tool's note.
    ASSERT_TRUE(ChooseWithName(door, at, "2", "bob roe"));
    ASSERT_TRUE(ReachLine(door, at, "Bob Roe" + Removed)) << LineOutput(door);
    ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes));
    SendToLine(door, "E");
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Ann Lee"}));
    EXPECT_EQ(NoteSummary(RecordNotes(dir / "NAMES.LST")),
              std::vector<std::string>{"name Ann Lee by " + Login() + " for abusive in chat"});
    ToolRun show = RunList(dir.Path, {"NAMES.LST"});
    EXPECT_EQ(show.Out.find("Bob Roe"), std::string::npos) << show.Out;
    std::vector<std::string> events = LogEvents(dir.Read("Varnix.LOG"));
    ASSERT_GE(events.size(), 2u);
    // Searched for and not taken by index, since the tool's lines and others of the door stand in
    // the same log.
    EXPECT_NE(std::find(events.begin(), events.end(), "moderator did not add Bob Roe: on the list already"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "moderator removed Bob Roe (2 records)"), events.end());
}

/// The entries of directory (not . and ..) whose owner or group is not uid,
/// each with its owner and group.
std::vector<std::string> NotOwnedBy(const std::string& directory, int uid) {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(directory)) {
        struct stat st {};
        // lstat looks at a link itself and not at its target. The one number is compared with both
        // owner and group, so this suits only a user whose group has the same number. An entry
        // that cannot be looked at is passed over.
        if (lstat(entry.path().c_str(), &st) != 0 || (int(st.st_uid) == uid && int(st.st_gid) == uid)) continue;
        others.push_back(entry.path().filename().string() + " " + std::to_string(st.st_uid) + ":" +
                         std::to_string(st.st_gid));
    }
    // The order in which a directory is read is not fixed; sorting makes the result comparable.
    std::sort(others.begin(), others.end());
    return others;
}

// First the tool runs four times as root in a directory of the user nobody, then a door running as
// nobody changes the same files. A file left to root by the first part would show in the ownership
// check after that run.
TEST(ListTool, FilesItMakesAsRootBelongToTheDirectorysOwnerAndTheDoorChangesThemAfter) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to the user nobody";
    const int nobody = 65534;
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteDorinfo("JANE", "DOE");
    dir.WriteList({"Mal Ory"});
    // These bits are set so that the check after the removal can tell a new list that took them
    // over from one made with the default ones.
    ASSERT_EQ(chmod((dir / "NAMES.LST").c_str(), 0660), 0);
    // The sysop's order: chown -R bbs:bbs, then varnix-list as root.
    for (const auto& entry : fs::directory_iterator(dir.Path)) ASSERT_EQ(chown(entry.path().c_str(), nobody, nobody), 0);
    // By now the fixture's own files are all written and given away; one written later would
    // belong to root and be reported by NotOwnedBy.
    ASSERT_EQ(chown(dir.Path.c_str(), nobody, nobody), 0);
    const struct {
        std::vector<std::string> args;
        std::string input;
    } runs[] = {
        {{"--config", "VARNIX1.CFG", "--door-dir", ".", "add", "bob roe", "--reason", "spam"}, ""},  // the lock, the record, the log
        {{"--config", "VARNIX1.CFG", "--door-dir", ".", "remove", "mal ory"}, ""},  // a new list in the old one's place
        {{"NAMES.LST", "import", "-"}, "Ann Lee\n"},
        {{"NAMES.LST", "add", "--pattern", "Spam*"}, ""},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args[2]);
        ToolRun done = RunList(dir.Path, run.args, run.input);
        EXPECT_EQ(done.Status, 0) << done.Err;
        // Checked after each run, since the files appear at different steps: the lock, the
        // database, the log and the list that a removal writes anew.
        EXPECT_EQ(NotOwnedBy(dir.Path, nobody), std::vector<std::string>{});
    }
    for (const char* name : {"NAMES.LST", "NAMES.LST.LCK", "NAMES.LST.db", "Varnix.LOG"})
        EXPECT_TRUE(dir.Exists(name)) << name;
    struct stat list {};
    ASSERT_EQ(stat((dir / "NAMES.LST").c_str(), &list), 0);
    // The mask drops the file type, which st_mode also holds, and keeps the permission bits with
    // setuid, setgid and sticky.
    EXPECT_EQ(list.st_mode & 07777, 0660u) << "the new list keeps the old one's bits";

    // The door, as the BBS's user, changes what root's varnix-list made.
    FixtureDir programs;
    std::string why;
    DoorRunOptions options = dir.CallOptions();
    options.Program = CopyRunnableBy(nobody, VARNIX_BINARY, programs.Path, why);
    // Skips only the half with the door; what root's calls made has been checked by then.
    if (options.Program.empty()) GTEST_SKIP() << "cannot run the door as nobody: " << why;
    options.Uid = nobody;
    options.LineOnStdio = true;  // opened before the door gives up root
    DoorProcess door = StartDoor(options);
    size_t at = 0;
    ASSERT_TRUE(ChooseWithName(door, at, "1", "zed roe")) << LineOutput(door) << DoorStderr(door);
    ASSERT_TRUE(ReachLine(door, at, "Zed Roe" + Added)) << LineOutput(door);
    ASSERT_TRUE(ChooseWithName(door, at, "2", "bob roe")) << LineOutput(door);
    ASSERT_TRUE(ReachLine(door, at, "Bob Roe" + Removed)) << LineOutput(door);
    ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes));
    SendToLine(door, "E");
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_FALSE(dir.Exists("Varnix.ERR")) << dir.Read("Varnix.LOG");
    // From Mal Ory, the runs add Bob Roe, remove Mal Ory and add Ann Lee; the door then adds Zed
    // Roe and removes Bob Roe. Two names are left.
    EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Ann Lee", "Zed Roe"}));
    // Notes tell who made the entry, not who owns the file: root for the tool's entries, although
    // the files belong to nobody.
    EXPECT_EQ(NoteSummary(RecordNotes(dir / "NAMES.LST")),
              (std::vector<std::string>{"name Ann Lee by root", "name Zed Roe by Jane Doe", "pattern Spam* by root"}));
    EXPECT_EQ(NotOwnedBy(dir.Path, nobody), std::vector<std::string>{});
}

TEST(ListTool, AnotherUserInADirectoryNotItsOwnIsSentToRunItAsTheOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run varnix-list as the user nobody";
    const int nobody = 65534;
    FixtureDir programs;
    std::string why;
    const std::string program = CopyRunnableBy(nobody, VARNIX_LIST_BINARY, programs.Path, why);
    if (program.empty()) GTEST_SKIP() << "cannot run varnix-list as nobody: " << why;
    // The message has to give a command that can be pasted into a shell. Only words that need it
    // are quoted: a blank is enough, and an apostrophe closes the quotes, follows escaped, and
    // opens them again, so it's* becomes 'it'\''s*'.
    const struct {
        std::vector<std::string> args;
        std::string input;
        const char* command;  // as the message gives it, quoted for a shell
    } cases[] = {
        {{"NAMES.LST", "add", "ann lee"}, "", "NAMES.LST add 'ann lee'"},
        {{"NAMES.LST", "remove", "bob roe"}, "", "NAMES.LST remove 'bob roe'"},
        {{"NAMES.LST", "import", "-"}, "Ann Lee\n", "NAMES.LST import -"},
        {{"NAMES.LST", "add", "--pattern", "it's*"}, "", "NAMES.LST add --pattern 'it'\\''s*'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        FixtureDir dir;
        dir.Write("NAMES.LST", Records({"Bob Roe"}));
        // With both modes open to all, the system itself would let nobody write here. The refusal
        // can therefore only come from the tool's own look at the directory's owner.
        ASSERT_EQ(chmod((dir / "NAMES.LST").c_str(), 0666), 0);
        ASSERT_EQ(chmod(dir.Path.c_str(), 0777), 0);  // nobody may write it, but it is root's
        ToolRun run = RunList(dir.Path, c.args, c.input, {}, "", -1, nobody, program);
        EXPECT_EQ(run.Status, 2);
        // The directory is named by its resolved path, with links followed, so the expected text
        // has to resolve it the same way.
        EXPECT_EQ(run.Err, "varnix-list: " + fs::canonical(dir.Path).string() +
                               " belongs to root, and the files varnix-list makes there would belong to nobody: run it "
                               "as the BBS's user: sudo -u root varnix-list " + c.command + "\n");
        EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Bob Roe"}));
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir.Path)) files.push_back(entry.path().filename().string());
        // Not even a lock file, a database or a log may be left, since it would belong to nobody
        // in root's directory.
        EXPECT_EQ(files, std::vector<std::string>{"NAMES.LST"});
        // Reading needs no files of its own.
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "bob roe"}, "", {}, "", -1, nobody, program).Status, 0);
    }
    // In a directory of its own it changes the list.
    FixtureDir own;
    ASSERT_EQ(chown(own.Path.c_str(), nobody, nobody), 0);
    ToolRun add = RunList(own.Path, {"NAMES.LST", "add", "ann lee"}, "", {}, "", -1, nobody, program);
    EXPECT_EQ(add.Status, 0) << add.Err;
    EXPECT_EQ(own.Read("NAMES.LST"), Records({"Ann Lee"}));
}

// Run for both kinds of list, because a fault in the notes must not open the door in either: with
// mode 1 a listed caller is refused, with mode 2 one who is not listed.
TEST(ListTool, ANotesFileThatCannotBeReadRefusesTheCaller) {
    const struct {
        const char* what;
        const char* mode;
        bool listed;
        bool directory;  // else a line that is no note
        int error;
    } cases[] = {
        {"a damaged line, a deny list", "1", false, false, 91},
        {"a damaged line, an allow list", "2", true, false, 91},
        {"a directory in its place", "1", false, true, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CallFixture dir;
        dir.WriteConfig("Jane Doe", c.mode);
        // John Smith is on the allow list and not on the deny list, so by the records alone he
        // would be let in each time. His refusal can only come from the notes.
        dir.WriteList({"Bob Roe", c.listed ? "John Smith" : "Ann Lee"});
        if (c.directory)
            fs::create_directory(dir / "NAMES.LST.notes");
        else
            dir.Write("NAMES.LST.notes", NoteLineFor("name", "Bob Roe", "") + "name\tJohn Smith\tlast week\tjane\t\t\n");
        dir.WriteDorinfo("JOHN", "SMITH");
        dir.WriteExitProgram();
        DoorProcess door = StartDoor(dir.CallOptions());
        size_t at = 0;
        // The caller gets the introduction and then the error report at once, with no greeting in
        // between. The same error number must stand in Varnix.ERR and in Varnix.LOG.
        EXPECT_TRUE(ReachLine(door, at, IntroductionBytes("Jane Doe", "John") + ErrorReportBytes(c.error, 400)))
            << LineOutput(door);
        WaitDoorExit(door);
        EXPECT_TRUE(dir.Exists("EXIT.RAN")) << "the caller was not refused";
        EXPECT_EQ(LineOutput(door).find("enjoy the game"), std::string::npos);
        EXPECT_NE(dir.Read("Varnix.ERR").find("Varnix ERROR  " + std::to_string(c.error) + "  AT LINE  400  ON "),
                  std::string::npos);
        const std::string logged = "error " + std::to_string(c.error) + " in section 400: ";
        EXPECT_NE(dir.Read("Varnix.LOG").find(logged), std::string::npos) << dir.Read("Varnix.LOG");
        if (!c.directory) {
            EXPECT_NE(dir.Read("Varnix.LOG").find("NAMES.LST.notes: line 2 is no note"), std::string::npos);
        }
        // The tool's check fails the same way, and a change leaves both files.
        ToolRun check = RunList(dir.Path, {"NAMES.LST", "check", "John Smith"});
        // Status 2 and not 1, since 1 would tell a script that the name is not listed.
        EXPECT_EQ(check.Status, 2);
        EXPECT_NE(check.Err.find("NAMES.LST.notes"), std::string::npos) << check.Err;
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "zed"}).Status, 2);
        EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Bob Roe", c.listed ? "John Smith" : "Ann Lee"}));
    }
}

// The sum at the end is fixed although the order is not. The seven old names all go, four by doors
// and three by tools; 16 doors and 3 tools add two names each, which gives 38 records, and three
// patterns bring the notes to 41.
TEST(ListTool, SixteenDoorsAndTheToolChangeOneListAndLoseNothing) {
    FixtureDir shared;
    const std::string listPath = shared / "NAMES.LST";
    const int doorsCount = 16, removingDoors = 4, tools = 3;
    std::vector<std::string> initial;
    for (int i = 1; i <= removingDoors + tools; ++i) initial.push_back("Old " + std::to_string(i));
    shared.Write("NAMES.LST", Records(initial));
    std::vector<std::string> expectedNames, expectedNotes;
    std::vector<std::unique_ptr<CallFixture>> nodes;
    std::vector<DoorProcess> doors;
    for (int n = 1; n <= doorsCount; ++n) {
        auto node = std::make_unique<CallFixture>();
        // Each node has a directory of its own and names the shared list by its full path. The
        // caller, Jane Doe, is the name in the configuration, which brings up the menu.
        node->WriteConfig("Jane Doe", "1", listPath);
        node->WriteDorinfo("JANE", "DOE");
        // Taken before the node is moved into the vector, after which the pointer here is empty.
        DoorRunOptions options = node->CallOptions();
        options.FakeTime = "+0 x10";
        nodes.push_back(std::move(node));
        doors.push_back(StartDoor(options));
        for (int j = 1; j <= 2; ++j) {
            std::string name = "Door " + std::to_string(n) + " " + std::to_string(j);
            expectedNames.push_back(name);
            expectedNotes.push_back("name " + name + " by Jane Doe");
        }
    }
    for (int t = 1; t <= tools; ++t)
        for (int j = 1; j <= 2; ++j) {
            std::string name = "Tool " + std::to_string(t) + " " + std::to_string(j);
            expectedNames.push_back(name);
            // The tool's notes carry a reason and, because of --for, an until; the doors' notes
            // have neither.
            expectedNotes.push_back("name " + name + " by " + Login() + " for round " + std::to_string(t) + " until");
        }
    for (int t = 1; t <= tools; ++t)
        expectedNotes.push_back("pattern Bot" + std::to_string(t) + "* by " + Login());
    std::vector<std::thread> sessions;
    // Each session keeps a reference to its door, which holds because all doors were started
    // before and the vector grows no more. A failed ASSERT ends only the session it stands in, not
    // the test.
    for (int n = 0; n < doorsCount; ++n)
        sessions.emplace_back([&door = doors[size_t(n)], n] {
            size_t at = 0;
            for (int j = 1; j <= 2; ++j) {
                std::string name = "door " + std::to_string(n + 1) + " " + std::to_string(j);
                ASSERT_TRUE(ChooseWithName(door, at, "1", name));
                ASSERT_TRUE(ReachLine(door, at, Added)) << LineOutput(door);
            }
            if (n < removingDoors) {
                ASSERT_TRUE(ChooseWithName(door, at, "2", "old " + std::to_string(n + 1)));
                ASSERT_TRUE(ReachLine(door, at, Removed)) << LineOutput(door);
            }
            ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes));
            SendToLine(door, "E");
        });
    // Three places for each tool, made beforehand: tool t writes only t*3 to t*3+2, so the threads
    // need no lock.
    std::vector<ToolRun> toolRuns(size_t(tools) * 3);
    for (int t = 0; t < tools; ++t)
        sessions.emplace_back([&, t] {
            const std::string tag = std::to_string(t + 1);
            toolRuns[size_t(t) * 3] = RunList(shared.Path, {"NAMES.LST", "add", "tool " + tag + " 1", "tool " + tag + " 2",
                                                             "--reason", "round " + tag, "--for", "7d"}, "", {}, "+0 x10");
            toolRuns[size_t(t) * 3 + 1] =
                RunList(shared.Path, {"NAMES.LST", "add", "--pattern", "Bot" + tag + "*"}, "", {}, "+0 x10");
            // Doors 1 to 4 take "Old 1" to "Old 4" and the tools "Old 5" to "Old 7", so no two
            // sessions want the same name, and a status other than 0 means a lost record.
            toolRuns[size_t(t) * 3 + 2] = RunList(
                shared.Path, {"NAMES.LST", "remove", "old " + std::to_string(removingDoors + t + 1)}, "", {}, "+0 x10");
        });
    for (std::thread& session : sessions) session.join();
    for (size_t n = 0; n < doors.size(); ++n) {
        EXPECT_EQ(WaitDoorExit(doors[n]), 0) << "node " << n + 1;
        EXPECT_FALSE(nodes[n]->Exists("Varnix.ERR")) << "node " << n + 1 << ": " << nodes[n]->Read("Varnix.ERR");
    }
    for (const ToolRun& run : toolRuns) EXPECT_EQ(run.Status, 0) << run.Err;

    // Every record whole and every name there once, every note whole and
    // there once, with who added it.
    std::string bytes = shared.Read("NAMES.LST");
    // A record written in part or over another would most likely leave a size that 35 does not
    // divide. ASSERT, because the records cannot be cut apart after that.
    ASSERT_EQ(bytes.size() % 35, 0u);
    std::vector<std::string> names;
    // Cuts the blanks that fill a record. For a record of blanks only, find_last_not_of gives
    // npos, which plus one is 0, and the name comes out empty.
    for (const std::string& record : ListRecords(bytes)) names.push_back(record.substr(0, record.find_last_not_of(' ') + 1));
    // Sorted because the order of arrival differs from run to run. Duplicates stay in, so a name
    // added twice fails as surely as one lost.
    std::sort(names.begin(), names.end());
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(names, expectedNames);
    std::sort(expectedNotes.begin(), expectedNotes.end());
    EXPECT_EQ(NoteSummary(RecordNotes(listPath)), expectedNotes);
    EXPECT_EQ(RunList(shared.Path, {"NAMES.LST", "show"}).Status, 0);
    // Nothing half done may be left: no temporary list, no journal of the database, and no notes
    // file in the older form.
    EXPECT_FALSE(fs::exists(shared / "VARNIX.TMP"));
    EXPECT_FALSE(fs::exists(shared / "NAMES.LST.notes"));
    EXPECT_FALSE(fs::exists(shared / "NAMES.LST.db-journal"));
}

TEST(ListTool, HelpDescribesEveryCommandAndVersionIsOneLine) {
    FixtureDir dir;
    ToolRun help = RunList(dir.Path, {"--help"});
    EXPECT_EQ(help.Status, 0);
    for (const char* word : {"show", "add NAME", "remove NAME", "check NAME", "import FILE", "export", "--config",
                             "--reason", "--until", "--for", "--pattern", "Exit status"})
        EXPECT_NE(help.Out.find(word), std::string::npos) << word;
    EXPECT_EQ(RunList(dir.Path, {"--version"}).Out, std::string("varnix-list ") + VARNIX_VERSION + "\n");
    ToolRun none = RunList(dir.Path, {});
    EXPECT_EQ(none.Status, 2);
    // A call without arguments prints the help to standard error with status 2, while --help
    // prints the same text to standard output with status 0.
    EXPECT_EQ(none.Err, help.Out);
    EXPECT_TRUE(fs::is_empty(dir.Path));
}

TEST(ListTool, AChangeWaitsForTheDoorsLockAndGivesUpAfterThirtySeconds) {
    FixtureDir dir;
    dir.Write("NAMES.LST", Records({"Bob Roe"}));
    // The test holds the lock as another node would.
    int fd = open((dir / "NAMES.LST.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    struct flock lock {};
    // A write lock on the whole file: start and length are zero, and a length of zero reaches to
    // the end. Such a lock belongs to the process, so it stops the tool, which runs as another
    // one. Closing any descriptor of the lock file here would release it.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"NAMES.LST", "add", "ann lee"},
                                                 std::vector<std::string>{"NAMES.LST", "remove", "bob roe"}}) {
        SCOPED_TRACE(args[1]);
        // With the clock at sixty times its speed, the thirty seconds of waiting take about half a
        // second.
        ToolRun run = RunList(dir.Path, args, "", {}, "+0 x60");
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Err, "varnix-list: cannot change NAMES.LST: another node is changing it\n");
        EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Bob Roe"}));
    }
    // Checks take no lock.
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "bob roe"}).Status, 0);
    // Closing gives up the lock but leaves the lock file. The add that follows shows that the file
    // alone, with no lock on it, stops no one.
    close(fd);
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "ann lee"}).Status, 0);
    EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Bob Roe", "Ann Lee"}));
}

TEST(ListTool, AFullDiskChangesNothing) {
    FixtureDir dir;
    dir.Write("NAMES.LST", Records({"Bob Roe", "Ann Lee"}));
    dir.Write("names.txt", "Mary Major\nJohn Smith\nJane Roe\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"NAMES.LST", "import", "names.txt"},
                                                 std::vector<std::string>{"NAMES.LST", "add", "--pattern", "Spam*"}}) {
        SCOPED_TRACE(args[1]);
        // The last argument limits how long a file may grow. At 100 bytes there is no room for the
        // database, which is therefore the file named in the error, and the change ends before the
        // list is touched.
        ToolRun run = RunList(dir.Path, args, "", {}, "", 100);
        EXPECT_EQ(run.Status, 2);
        EXPECT_NE(run.Err.find("NAMES.LST.db"), std::string::npos) << run.Err;
        EXPECT_EQ(dir.Read("NAMES.LST"), Records({"Bob Roe", "Ann Lee"}));
        EXPECT_FALSE(dir.Exists("NAMES.LST.db"));
        EXPECT_FALSE(dir.Exists("NAMES.LST.db-journal"));
        EXPECT_FALSE(dir.Exists("Varnix.LOG"));
    }
    // Room for the record's pages but not for the list's record (a list
    // longer than the database): the notes and the history are rolled back.
    std::vector<std::string> many;
    for (int i = 1; i <= 1000; ++i) many.push_back("Caller " + std::to_string(i));
    const std::string thousand = Records(many);
    dir.Write("NAMES.LST", thousand);
    // The list has 1000 records, 35000 bytes, and the limit is 35005. The database stays below
    // that, but the new record would need 35035, so the change fails at its last part.
    ToolRun run = RunList(dir.Path, {"NAMES.LST", "add", "zed"}, "", {}, "", long(thousand.size()) + 5);
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("NAMES.LST"), std::string::npos) << run.Err;
    EXPECT_EQ(dir.Read("NAMES.LST"), thousand);
    EXPECT_EQ(RecordNotes(dir / "NAMES.LST"), "");
    // The history may hold other lines, but none for the name whose add was rolled back.
    for (const std::string& line : RecordHistory(dir / "NAMES.LST")) EXPECT_EQ(line.find("Zed"), std::string::npos) << line;
    EXPECT_FALSE(dir.Exists("NAMES.LST.db-journal"));
}

// The list is reached by two names. Lock and database must lie beside the real file, or two
// programs using different names would not see each other's locks and notes.
TEST(ListTool, ASymlinkedListKeepsItsNotesAndLockBesideTheFileItPointsTo) {
    FixtureDir dir;
    dir.Write("shared/real.lst", Records({"Bob Roe"}));
    ASSERT_EQ(symlink("shared/real.lst", (dir / "NAMES.LST").c_str()), 0);
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "ann lee", "--reason", "r"}).Status, 0);
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "remove", "bob roe"}, "", {}, "+0 x20").Status, 0);
    // The removal puts a new list in the old one's place; it must replace the file behind the link
    // and not the link itself.
    EXPECT_TRUE(fs::is_symlink(dir / "NAMES.LST"));
    EXPECT_EQ(dir.Read("shared/real.lst"), Records({"Ann Lee"}));
    EXPECT_EQ(NoteSummary(RecordNotes(dir / "shared/real.lst")), std::vector<std::string>{"name Ann Lee by " + Login() + " for r"});
    EXPECT_TRUE(dir.Exists("shared/real.lst.LCK"));
    EXPECT_TRUE(dir.Exists("shared/real.lst.db"));
    // symlink_status does not follow links, so even a dangling link of this name would be found.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "NAMES.LST.db")));
    EXPECT_EQ(LogEvents(dir.Read("Varnix.LOG")).size(), 2u) << "the log lies beside the list's name";
    EXPECT_EQ(RunList(dir.Path, {"shared/real.lst", "check", "Ann Lee"}).Status, 0);
}

// An import of more names than the tool holds in memory at once: every new
// name once, in the order given, those on the list or given before left
// out, each with its note and its line in the history.
TEST(ListTool, ALongImportAddsEachNewNameOnceInOrder) {
    FixtureDir dir;
    dir.Write("NAMES.LST", Records({"Caller 7", "Ann Lee"}));
    std::string text;
    std::vector<std::string> expected = {"Caller 7", "Ann Lee"};
    for (int i = 1; i <= 40000; ++i) {
        text += "Caller " + std::to_string(i) + "\n";
        // Caller 7 is on the list already and keeps its place at the front, so it is not expected
        // a second time among the new names.
        if (i != 7) expected.push_back("Caller " + std::to_string(i));
    }
    text += "caller 39999\nANN LEE\n";
    dir.Write("names.txt", text);
    ToolRun run = RunList(dir.Path, {"NAMES.LST", "import", "names.txt"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // 40000 numbered names and the two at the end make 40002. Three are not added: Caller 7 and
    // ANN LEE stood on the list, and "caller 39999" repeats a name from earlier in the same file.
    EXPECT_EQ(run.Out, "imported 40002 names: 39999 added, 3 on the list already, 0 lines passed over\n");
    EXPECT_EQ(run.Err, "varnix-list: NAMES.LST: Caller 7 is on the list already\n"
                       "varnix-list: NAMES.LST: caller 39999 is on the list already\n"
                       "varnix-list: NAMES.LST: ANN LEE is on the list already\n");
    EXPECT_EQ(dir.Read("NAMES.LST"), Records(expected));
    ToolRun why = RunList(dir.Path, {"NAMES.LST", "check", "Caller 40000", "--why"});
    EXPECT_EQ(why.Status, 0);
    EXPECT_NE(why.Out.find("record Caller 40000 (added "), std::string::npos) << why.Out;
    ToolRun history = RunList(dir.Path, {"NAMES.LST", "history", "Caller 39999"});
    // One line only: the second mention of the name in the file has left no entry in the history.
    EXPECT_EQ(std::count(history.Out.begin(), history.Out.end(), '\n'), 1) << history.Out;
    EXPECT_NE(history.Out.find("  import  Caller 39999  by varnix-list ("), std::string::npos) << history.Out;
    ToolRun again = RunList(dir.Path, {"NAMES.LST", "import", "names.txt"});
    EXPECT_EQ(again.Status, 0);
    EXPECT_EQ(again.Out, "imported 40002 names: 0 added, 40002 on the list already, 0 lines passed over\n");
    // The second import adds nothing and names each of the 40002 as listed already, one line
    // apiece, the repeated ones included.
    EXPECT_EQ(std::count(again.Err.begin(), again.Err.end(), '\n'), 40002);
    EXPECT_EQ(dir.Read("NAMES.LST"), Records(expected));
}

}  // namespace varnix
