// A backup that is one: varnix-list LIST export --all writes the records,
// the names' notes, the patterns and the user numbers with every field
// (who, when, reasons, until), and import --all takes them back exactly:
// into an empty directory, the same export again, byte for byte, and the
// same decisions of the door's check. Plain export and import keep to the
// names. Through build/varnix-list on real files.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/fixture_dir.h"
#include "tests/support/list_tool_run.h"
#include "tests/support/record_text.h"

namespace varnix {

namespace {

/// The list's decisions for each query (a name, or "--user N"), as check --why prints them.
std::vector<std::string> Decisions(const FixtureDir& dir, const std::vector<std::vector<std::string>>& queries) {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& query : queries) {
        std::vector<std::string> args = {"NAMES.LST", "check", "--why"};
        args.insert(args.end(), query.begin(), query.end());
        ToolRun run = RunList(dir.Path, args);
        lines.push_back(std::to_string(run.Status) + " " + run.Out + run.Err);
    }
    return lines;
}

}  // namespace

TEST(RecordBackup, ExportAllThenImportAllGivesTheSameBytesAndTheSameDecisions) {
    FixtureDir from, to;
    // Every kind of entry, with fields a line must carry: a TAB, a
    // backslash, an escape sequence, a C1 control, CP437 glyphs, an until.
    ASSERT_EQ(RunList(from.Path, {"NAMES.LST", "add", "bob roe", "--reason", "flood\tand \\x41 \x1b[2J", "--tell",
                                  "Go away \xc2\x9b" "31m", "--for", "7d"})
                  .Status,
              0);
    ASSERT_EQ(RunList(from.Path, {"NAMES.LST", "add", "ann lee"}).Status, 0);
    ASSERT_EQ(RunList(from.Path, {"NAMES.LST", "import", "-"}, "J\xc3\xbcrgen M\xc3\xb6ller\n\\#1 Fan\n Leading Blank\n").Status, 0);
    ASSERT_EQ(RunList(from.Path, {"NAMES.LST", "add", "--pattern", "spam*", "--tell", "No bots"}).Status, 0);
    ASSERT_EQ(RunList(from.Path, {"NAMES.LST", "add", "--user", "42", "--reason", "second account", "--until", "2099-01-01"}).Status, 0);
    ASSERT_EQ(RunList(from.Path, {"NAMES.LST", "add", "--user", "550e8400-e29b"}).Status, 0);
    ToolRun exported = RunList(from.Path, {"NAMES.LST", "export", "--all"});
    ASSERT_EQ(exported.Status, 0) << exported.Err;
    // One line a record, then one a note; nothing a terminal would act on.
    const std::regex Stamp("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d");
    const std::string shape = std::regex_replace(exported.Out, Stamp, "T");
    EXPECT_EQ(shape.substr(0, shape.find("name\t")),
              "# varnix-list export --all: the records in their order, then the notes\n"
              "record\tBob Roe\nrecord\tAnn Lee\nrecord\tJ\xc3\xbcrgen M\xc3\xb6ller\nrecord\t#1 Fan\nrecord\t Leading Blank\n");
    EXPECT_NE(shape.find("name\tBob Roe\tT\t"), std::string::npos) << shape;
    EXPECT_NE(shape.find("\tflood\\tand \\\\x41 \\x1b[2J\tT\tGo away \\xc2\\x9b31m\n"), std::string::npos) << shape;
    EXPECT_NE(shape.find("pattern\tspam*\tT\t"), std::string::npos) << shape;
    EXPECT_NE(shape.find("\t\t\tNo bots\n"), std::string::npos) << shape;
    EXPECT_NE(shape.find("user\t42\tT\t"), std::string::npos) << shape;
    EXPECT_NE(shape.find("user\t550e8400-e29b\tT\t"), std::string::npos) << shape;
    for (char c : exported.Out) EXPECT_FALSE((unsigned char)c < 0x20 && c != '\t' && c != '\n') << int(c);

    to.Write("backup.txt", exported.Out);
    ToolRun imported = RunList(to.Path, {"NAMES.LST", "import", "--all", "backup.txt"});
    EXPECT_EQ(imported.Status, 0) << imported.Err;
    EXPECT_EQ(imported.Out, "imported 5 records and 8 notes: 5 records added, 0 on the list already, 1 line passed over\n");
    EXPECT_EQ(RunList(to.Path, {"NAMES.LST", "export", "--all"}).Out, exported.Out);
    EXPECT_EQ(to.Read("NAMES.LST"), from.Read("NAMES.LST"));
    EXPECT_EQ(RecordNotes(to / "NAMES.LST"), RecordNotes(from / "NAMES.LST"));
    const std::vector<std::vector<std::string>> queries = {
        {"bob roe"}, {"ann lee"}, {"spammer"}, {"guest"}, {"--user", "42"}, {"--user", "550e8400-e29b"}, {"--user", "7"}};
    EXPECT_EQ(Decisions(to, queries), Decisions(from, queries));
    EXPECT_EQ(Decisions(to, queries)[0].substr(0, 2), "0 ");
    // Plain export is the names alone, as before.
    EXPECT_EQ(RunList(to.Path, {"NAMES.LST", "export"}).Out,
              "Bob Roe\nAnn Lee\nJ\xc3\xbcrgen M\xc3\xb6ller\n\\#1 Fan\n Leading Blank\n");
    // Again into the same list: nothing twice.
    ToolRun again = RunList(to.Path, {"NAMES.LST", "import", "--all", "-q", "backup.txt"});
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_EQ(again.Out, "");
    EXPECT_EQ(RunList(to.Path, {"NAMES.LST", "export", "--all"}).Out, exported.Out);
}

TEST(RecordBackup, ABadLineOfABackupImportsNothing) {
    const struct {
        const char* What;
        std::string Line;
        std::string Said;
    } cases[] = {
        {"a kind it does not know", "group\tx\t2026-12-01T10:00:00Z\tjane\t\t\n", "line 2: no kind \"name\", \"pattern\" or \"user\""},
        {"a note without its time", "name\tBob\tyesterday\tjane\t\t\n", "line 2: an added time that is no RFC 3339 time"},
        {"a record too long", "record\t" + std::string(36, 'x') + "\n", "line 2: a name longer than a record (35 bytes)"},
        {"a broken \\x", "name\tBob\t2026-12-01T10:00:00Z\tjane\t\\x4\t\n", "line 2: a \\x that is not followed by two hex digits"},
        {"a user number 0", "user\t0\t2026-12-01T10:00:00Z\tjane\t\t\n", "line 2: a user number that is 0 (numbers start at 1)"},
        {"a line longer than any of a backup", "name\tBob\t" + std::string(5 << 20, 'x') + "\n",
         "line 2: longer than any line of a backup (more than 4194304 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FixtureDir dir;
        dir.Write("backup.txt", "record\tAnn Lee\n" + c.Line);
        ToolRun run = RunList(dir.Path, {"NAMES.LST", "import", "--all", "backup.txt"});
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Err, "varnix-list: backup.txt: " + c.Said + "\nvarnix-list: backup.txt: nothing imported\n");
        EXPECT_FALSE(dir.Exists("NAMES.LST"));
        EXPECT_FALSE(dir.Exists("NAMES.LST.db"));
    }
}

}  // namespace varnix
