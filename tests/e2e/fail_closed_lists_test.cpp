// The gate fails closed around its list: the door and varnix-list read one
// list wherever the configuration lies, a name that names no one matches no
// record, every time the tool accepts reads back, a link to nothing is no
// empty record, and a record with two notes for one name keeps it listed.
// Each through build/varnix on a pseudo-terminal and build/varnix-list.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "door/exit_status.h"
#include "tests/support/call_fixture.h"
#include "tests/support/list_tool_run.h"
#include "tests/support/record_text.h"

namespace varnix {

namespace {

namespace fs = std::filesystem;

const std::string KeyPrompt = "Press a key to continue\r\n";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitized = true;
#else
constexpr bool AddressSanitized = false;
#endif
#else
constexpr bool AddressSanitized = false;
#endif

/// How a call ended, in words: "admitted", "refused", "moderator" (the menu
/// opened; it is left at once), or "error N at S" for an error report (a
/// refusal that follows it included).
std::string CallVerdict(const DoorRunOptions& options) {
    DoorProcess door = StartDoor(options);
    bool keySent = false;
    std::string verdict;
    for (int tries = 0; tries < 2000 && verdict.empty(); ++tries) {
        const std::string output = LineOutput(door);
        std::smatch error;
        if (std::regex_search(output, error, std::regex("Error (\\d+) in line (\\d+)\r\n")))
            verdict = "error " + error[1].str() + " at " + error[2].str();
        else if (output.find("enjoy the game.") != std::string::npos)
            verdict = "admitted";
        else if (output.find(KeyPrompt) != std::string::npos)
            verdict = "refused";
        else if (output.find(MenuSelectionBytes) != std::string::npos) {
            verdict = "moderator";
            SendToLine(door, "E");
        }
        if (verdict == "refused" && !keySent) {
            SendToLine(door, "k");
            keySent = true;
        }
        if (verdict.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int status = WaitDoorExit(door);
    if (verdict == "admitted") {
        EXPECT_EQ(status, 0) << LineOutput(door);
    }
    return verdict.empty() ? "no end: " + LineOutput(door) : verdict;
}

/// A caller John Smith at a door in dir, its exit program in place.
void WriteCaller(CallFixture& dir, const std::string& first = "JOHN", const std::string& last = "SMITH") {
    dir.WriteDorinfo(first, last);
    dir.WriteExitProgram();
}

/// The events of one kind on one name in a directory while it is watched,
/// read as they come so that none are merged.
class DirectoryWatch {
public:
    DirectoryWatch(const std::string& dir, uint32_t mask, const std::string& name) : name_(name) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), mask), 0);
        reader_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                poll(&p, 1, 10);
                Drain();
            }
            Drain();
        });
    }
    /// How many there were, once the watch is over.
    int Stop() {
        stop_ = true;
        reader_.join();
        close(fd_);
        return count_;
    }

private:
    void Drain() {
        alignas(inotify_event) char buffer[65536];
        ssize_t got;
        while ((got = read(fd_, buffer, sizeof buffer)) > 0)
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && name_ == event->name) ++count_;
                at += sizeof(inotify_event) + event->len;
            }
    }
    std::string name_;
    int fd_ = -1;
    int count_ = 0;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace

TEST(ListPath, TheToolTakesARelativeListInTheDoorsDirectoryOrRefuses) {
    // The door runs in its own directory; its configuration lies in gate/
    // and names NAMES.LST without a directory, which the door reads in its
    // own directory.
    struct Case {
        const char* What;
        const char* Mode;
        std::vector<std::vector<std::string>> Tool;  // with --config gate/VARNIX1.CFG --door-dir DIR
        std::vector<std::string> Names;              // the door directory's list afterwards
        std::string Verdict;
    } cases[] = {
        {"a deny list the tool added to", "1", {{"add", "John Smith"}}, {"Ann Lee", "John Smith"}, "refused"},
        {"an allow list the tool added to", "2", {{"add", "John Smith"}}, {"Ann Lee", "John Smith"}, "admitted"},
        {"a deny list the tool removed from", "1", {{"add", "John Smith"}, {"remove", "John Smith"}}, {"Ann Lee"},
         "admitted"},
        {"an allow list the tool removed from", "2", {{"add", "John Smith"}, {"remove", "John Smith"}}, {"Ann Lee"},
         "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        const std::string config = dir / "gate/VARNIX1.CFG";
        dir.Write("gate/VARNIX1.CFG", std::string("Jane Doe\r\nNAMES.LST\r\n\r\n") + c.Mode + "\r\n");
        dir.WriteList({"Ann Lee"});
        WriteCaller(dir);
        // Without the door's directory the tool cannot know which list the
        // door reads: every command fails and changes nothing.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"add", "John Smith"}, {"remove", "Ann Lee"}, {"check", "Ann Lee"}, {"show"}}) {
            std::vector<std::string> line = {"--config", config};
            line.insert(line.end(), args.begin(), args.end());
            ToolRun run = RunList("/", line);
            EXPECT_EQ(run.Status, 2) << args[0];
            EXPECT_NE(run.Err.find("give the door's directory with --door-dir DIR"), std::string::npos) << run.Err;
            EXPECT_EQ(run.Out, "");
        }
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Ann Lee"));
        EXPECT_FALSE(dir.Exists("gate/NAMES.LST"));
        EXPECT_FALSE(dir.Exists("gate/NAMES.LST.db"));
        for (std::vector<std::string> args : c.Tool) {
            args.insert(args.begin(), {"--config", config, "--door-dir", dir.Path});
            ToolRun run = RunList("/", args, "", {}, "+0 x20");
            ASSERT_EQ(run.Status, 0) << run.Err;
        }
        std::string records;
        for (const std::string& name : c.Names) records += ListRecord(name);
        EXPECT_EQ(dir.Read("NAMES.LST"), records);
        EXPECT_FALSE(dir.Exists("gate/NAMES.LST"));
        DoorRunOptions options = dir.CallOptions();
        options.Args = {config, "/DORINFO1.DEF"};
        EXPECT_EQ(CallVerdict(options), c.Verdict);
        // The tool's check says what the door found.
        const bool listed = c.Verdict == (c.Mode == std::string("1") ? "refused" : "admitted");
        EXPECT_EQ(RunList("/", {"--config", config, "--door-dir", dir.Path, "check", "John Smith"}).Status,
                  listed ? 0 : 1);
    }
}

TEST(ListPath, AConfigurationInTheDoorsOwnDirectoryNamedByItsFullPathReadsTheListThere) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"John Smith"});
    WriteCaller(dir);
    DoorRunOptions options = dir.CallOptions();
    options.Args = {dir / "VARNIX1.CFG", "/DORINFO1.DEF"};
    EXPECT_EQ(CallVerdict(options), "refused");
    // The tool, from anywhere, finds the same list: the exit program marks
    // the configuration's directory as the door's.
    EXPECT_EQ(RunList("/", {"--config", dir / "VARNIX1.CFG", "check", "john smith"}).Status, 0);
    EXPECT_EQ(RunList(dir.Path, {"--config", "VARNIX1.CFG", "check", "john smith"}).Status, 0);
    ToolRun add = RunList("/", {"--config", dir / "VARNIX1.CFG", "add", "ann lee"});
    EXPECT_EQ(add.Status, 0) << add.Err;
    EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("John Smith") + ListRecord("Ann Lee"));
}

TEST(NamelessNames, ANameThatNamesNoOneMatchesNoRecordAndIsNeverTheModerator) {
    // Records that name no one: blanks, and what an add of U+00A0 (CP437 FFh) wrote.
    const std::string records[] = {ListRecord(""), ListRecord("\xff")};
    // Callers whose names name no one.
    const struct {
        const char *What, *First, *Last;
    } callers[] = {{"empty", "", ""}, {"blanks", "   ", "  "}, {"a TAB", "\t", ""}, {"FFh", "\xff", "\xff"}};
    for (const std::string& record : records)
        for (const auto& caller : callers) {
            SCOPED_TRACE(std::string("record \"") + record.substr(0, 1) + "\", caller " + caller.What);
            CallFixture dir;
            dir.WriteConfig("Jane Doe", "2");
            dir.Write("NAMES.LST", ListRecord("Ann Lee") + record);
            WriteCaller(dir, caller.First, caller.Last);
            EXPECT_EQ(CallVerdict(dir.CallOptions()), "refused");
            EXPECT_TRUE(dir.Exists("EXIT.RAN"));
        }
    // A configuration whose moderator line is empty makes no caller the
    // moderator: a nameless caller is checked against the list.
    for (const auto& caller : callers) {
        SCOPED_TRACE(std::string("moderator line empty, caller ") + caller.What);
        CallFixture dir;
        dir.WriteConfig("", "2");
        dir.WriteList({"Ann Lee"});
        WriteCaller(dir, caller.First, caller.Last);
        EXPECT_EQ(CallVerdict(dir.CallOptions()), "refused");
    }
}

TEST(NamelessNames, TheToolAddsNoNameThatNamesNoOne) {
    FixtureDir dir;
    dir.Write("NAMES.LST", ListRecord("Ann Lee"));
    dir.Write("nbsp.txt", "Bob Roe\n\xc2\xa0\n");
    const struct {
        std::vector<std::string> Args;
        std::string Err;
    } cases[] = {
        {{"NAMES.LST", "add", "\xc2\xa0"},
         "varnix-list: the name \"\xc2\xa0\" names no one: it holds only blanks and bytes the door drops around a "
         "name\n"},
        {{"NAMES.LST", "add", "\xff \xff"},
         "varnix-list: the name \"\xff \xff\" names no one: it holds only blanks and bytes the door drops around a "
         "name\n"},
        {{"NAMES.LST", "add", "--pattern", "\xc2\xa0"},
         "varnix-list: the name \"\xc2\xa0\" names no one: it holds only blanks and bytes the door drops around a "
         "name\n"},
        {{"NAMES.LST", "import", "nbsp.txt"},
         "varnix-list: nbsp.txt: line 2: the name names no one: it holds only blanks and bytes the door drops around "
         "a name\nvarnix-list: nbsp.txt: nothing imported\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args[2]);
        ToolRun run = RunList(dir.Path, c.Args);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Ann Lee"));
        EXPECT_FALSE(dir.Exists("NAMES.LST.db"));
    }
    // A check of such a name finds no one, even beside a record of blanks.
    dir.Write("NAMES.LST", ListRecord("Ann Lee") + ListRecord("") + ListRecord("\xff"));
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "\xc2\xa0"}).Status, 1);
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", " "}).Status, 1);
    // An export leaves them out, so that its import works.
    ToolRun exported = RunList(dir.Path, {"NAMES.LST", "export"});
    EXPECT_EQ(exported.Out, "Ann Lee\n");
    EXPECT_EQ(RunList(dir.Path, {"COPY.LST", "import", "-"}, exported.Out).Status, 0);
    EXPECT_EQ(dir.Read("COPY.LST"), ListRecord("Ann Lee"));
}

TEST(NoteTimes, EveryTimeTheToolAcceptsReadsBackAndTheOthersChangeNothing) {
    const struct {
        std::vector<std::string> Options;
        const char* Zone;  // TZ of the tool, "" for the test's own
        bool Accepted;
    } cases[] = {
        {{"--for", "999999999w"}, "", false},
        {{"--for", "500000w"}, "", false},
        {{"--until", "9999-12-31T23:59:59-05:00"}, "", false},
        {{"--for", "400000w"}, "", true},
        {{"--until", "9999-12-31T18:59:59+05:00"}, "", true},
        {{"--until", "9999-12-31"}, "", true},
        {{"--for", "7d"}, "XXX-24:30", true},  // an offset of +24:30: the times are written in UTC
        {{"--for", "7d"}, "XXX-14:00", true},
        {{"--for", "7d"}, "XXX+23:59:30", true},
        {{}, "XXX-24:30", true},
    };
    for (const auto& c : cases) {
        std::string what = c.Zone;
        for (const std::string& option : c.Options) what += " " + option;
        SCOPED_TRACE(what);
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({"Ann Lee"});
        WriteCaller(dir);
        std::vector<std::string> zone;
        if (*c.Zone != '\0') zone.push_back(std::string("TZ=") + c.Zone);
        std::vector<std::string> args = {"NAMES.LST", "add", "John Smith"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        ToolRun add = RunList(dir.Path, args, "", zone);
        EXPECT_EQ(add.Status, c.Accepted ? 0 : 2) << add.Err;
        if (!c.Accepted) {
            EXPECT_NE(add.Err.find("past the last time a note can hold"), std::string::npos) << add.Err;
            EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Ann Lee"));
            EXPECT_FALSE(dir.Exists("NAMES.LST.db"));
            EXPECT_EQ(CallVerdict(dir.CallOptions()), "admitted");
            continue;
        }
        // What was written reads back: by the door, by every command.
        EXPECT_EQ(CallVerdict(dir.CallOptions()), "refused");
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "show"}, "", zone).Status, 0);
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "John Smith"}, "", zone).Status, 0);
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "Bob Roe"}).Status, 0);
        ToolRun remove = RunList(dir.Path, {"NAMES.LST", "remove", "John Smith"}, "", zone, "+0 x20");
        EXPECT_EQ(remove.Status, 0) << remove.Err;
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Ann Lee") + ListRecord("Bob Roe"));
    }
}

TEST(NoteTimes, RepairDropsANoteThatCannotBeReadAndTheListWorksAgain) {
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(mode);
        CallFixture dir;
        dir.WriteConfig("Jane Doe", mode);
        dir.WriteList({"Ann Lee", "John Smith"});
        // As a build that wrote a year past 9999 left it.
        const std::string good = "name\tAnn Lee\t2026-12-01T10:00:00+00:00\tjane\t\t\n";
        dir.Write("NAMES.LST.notes", good + "name\tJohn Smith\t2026-12-01T10:00:00+00:00\tjane\t\t"
                                            "+20000-01-01T00:00:00+00:00\n");
        WriteCaller(dir);
        EXPECT_EQ(CallVerdict(dir.CallOptions()), "error 91 at 400");
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "remove", "John Smith"}).Status, 2);
        ToolRun repair = RunList(dir.Path, {"NAMES.LST", "repair"});
        EXPECT_EQ(repair.Status, 0) << repair.Err;
        EXPECT_NE(repair.Out.find("NAMES.LST.notes: dropped line 2: an until time that is no RFC 3339 time"),
                  std::string::npos)
            << repair.Out;
        EXPECT_EQ(dir.Read("NAMES.LST.notes").substr(dir.Read("NAMES.LST.notes").find('\n') + 1), good);
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Ann Lee") + ListRecord("John Smith"));
        // The name stays listed, now without its note.
        EXPECT_EQ(CallVerdict(dir.CallOptions()), mode == std::string("1") ? "refused" : "admitted");
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "repair"}).Out, "NAMES.LST.notes: nothing to repair\n");
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "remove", "John Smith"}, "", {}, "+0 x20").Status, 0);
        EXPECT_NE(dir.Read("Varnix.LOG").find("repaired notes: dropped line 2"), std::string::npos);
    }
}

TEST(NotesLink, NotesThatAreALinkToNothingRefuseTheCallerAndAWorkingLinkStaysALink) {
    const struct {
        const char* What;
        const char* Mode;
        std::vector<std::string> Names;
        std::string Notes;  // what the link would lead to
    } cases[] = {
        {"a deny pattern", "1", {"Ann Lee"}, "pattern\tJohn*\t2026-12-01T10:00:00+00:00\tjane\t\t\n"},
        {"an expired allow entry", "2", {"John Smith"},
         "name\tJohn Smith\t2026-12-01T10:00:00+00:00\tjane\t\t2026-12-02T10:00:00+00:00\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteConfig("Jane Doe", c.Mode);
        dir.WriteList(c.Names);
        WriteCaller(dir);
        ASSERT_EQ(symlink("share/shared.notes", (dir / "NAMES.LST.notes").c_str()), 0);
        EXPECT_EQ(CallVerdict(dir.CallOptions()), "error 53 at 400");
        EXPECT_TRUE(dir.Exists("EXIT.RAN"));
        EXPECT_NE(dir.Read("Varnix.LOG").find("a symbolic link to a file that does not exist"), std::string::npos)
            << dir.Read("Varnix.LOG");
        for (const std::vector<std::string>& args : {std::vector<std::string>{"NAMES.LST", "check", "John Smith"},
                                                     {"NAMES.LST", "add", "Bob Roe"},
                                                     {"NAMES.LST", "remove", c.Names[0]}}) {
            ToolRun run = RunList(dir.Path, args);
            EXPECT_EQ(run.Status, 2) << args[1];
            EXPECT_NE(run.Err.find("a symbolic link to a file that does not exist"), std::string::npos) << run.Err;
        }
        EXPECT_TRUE(fs::is_symlink(dir / "NAMES.LST.notes"));
        EXPECT_FALSE(fs::exists(dir / "share"));
        // The share comes back: the link works, and the first change takes
        // the notes over, moving the link aside and leaving the shared file.
        dir.Write("share/shared.notes", c.Notes);
        fs::remove(dir / "EXIT.RAN");
        EXPECT_EQ(CallVerdict(dir.CallOptions()), "refused");
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "Bob Roe"}, "", {}, "+0 x20").Status, 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "NAMES.LST.notes")));
        EXPECT_TRUE(fs::is_symlink(dir / "NAMES.LST.notes.taken"));
        EXPECT_EQ(dir.Read("share/shared.notes"), c.Notes);
        EXPECT_NE(RecordNotes(dir / "NAMES.LST").find("name\tBob Roe\t"), std::string::npos);
        fs::remove(dir / "EXIT.RAN");
        EXPECT_EQ(CallVerdict(dir.CallOptions()), "refused");
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "remove", "Bob Roe"}, "", {}, "+0 x20").Status, 0);
        EXPECT_EQ(RecordNotes(dir / "NAMES.LST").find("Bob Roe"), std::string::npos);
    }
}

TEST(RecordLink, ARecordThatIsALinkToNothingRefusesTheCallerAndAWorkingLinkStaysALink) {
    const struct {
        const char* What;
        const char* Mode;
        std::vector<std::string> Names;
        std::vector<std::string> Add;  // what the record the link leads to is made with
    } cases[] = {
        {"a deny pattern", "1", {"Ann Lee"}, {"add", "--pattern", "John*"}},
        {"an expired allow entry", "2", {"John Smith"}, {"add", "John Smith", "--for", "1m"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteConfig("Jane Doe", c.Mode);
        dir.WriteList(c.Names);
        WriteCaller(dir);
        ASSERT_EQ(symlink("share/SHARED.LST.db", (dir / "NAMES.LST.db").c_str()), 0);
        EXPECT_EQ(CallVerdict(dir.CallOptions()), "error 53 at 400");
        EXPECT_TRUE(dir.Exists("EXIT.RAN"));
        EXPECT_NE(dir.Read("Varnix.LOG").find("a symbolic link to a file that does not exist"), std::string::npos)
            << dir.Read("Varnix.LOG");
        for (const std::vector<std::string>& args : {std::vector<std::string>{"NAMES.LST", "check", "John Smith"},
                                                     {"NAMES.LST", "add", "Bob Roe"},
                                                     {"NAMES.LST", "remove", c.Names[0]},
                                                     {"NAMES.LST", "show"}}) {
            ToolRun run = RunList(dir.Path, args);
            EXPECT_EQ(run.Status, 2) << args[1];
            EXPECT_NE(run.Err.find("a symbolic link to a file that does not exist"), std::string::npos) << run.Err;
        }
        EXPECT_TRUE(fs::is_symlink(dir / "NAMES.LST.db"));
        EXPECT_FALSE(fs::exists(dir / "share"));
        EXPECT_EQ(dir.Read("NAMES.LST"), [&] {
            std::string records;
            for (const std::string& name : c.Names) records += ListRecord(name);
            return records;
        }());
        // The share comes back with a record made by the tool: the link
        // works, and a change writes through it.
        std::vector<std::string> make = {"SHARED.LST"};
        make.insert(make.end(), c.Add.begin(), c.Add.end());
        fs::create_directory(dir / "share");
        ASSERT_EQ(RunList(dir / "share", make, "", {}, "-2m").Status, 0);
        fs::remove(dir / "EXIT.RAN");
        EXPECT_EQ(CallVerdict(dir.CallOptions()), "refused");
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "Bob Roe"}, "", {}, "+0 x20").Status, 0);
        EXPECT_TRUE(fs::is_symlink(dir / "NAMES.LST.db"));
        EXPECT_NE(RecordNotes(dir / "share/SHARED.LST").find("name\tBob Roe\t"), std::string::npos);
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "remove", "Bob Roe"}, "", {}, "+0 x20").Status, 0);
        EXPECT_TRUE(fs::is_symlink(dir / "NAMES.LST.db"));
        EXPECT_EQ(RecordNotes(dir / "share/SHARED.LST").find("Bob Roe"), std::string::npos);
    }
}

TEST(DuplicateNotes, ANameWithAnExpiredAndAHoldingNoteStaysListed) {
    const std::string expired = "name\tJohn Smith\t2026-12-01T10:00:00+00:00\tjane\told\t2026-12-02T10:00:00+00:00\n";
    const std::string permanent = "name\tjohn smith\t2026-12-03T10:00:00+00:00\tmary\tnew\t\n";
    const struct {
        const char* What;
        const char* Mode;
        std::string Notes;
        std::string Verdict;
    } cases[] = {
        {"deny, the expired note first", "1", expired + permanent, "refused"},
        {"deny, the expired note last", "1", permanent + expired, "refused"},
        {"allow, the expired note first", "2", expired + permanent, "admitted"},
        {"allow, the expired note last", "2", permanent + expired, "admitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteConfig("Jane Doe", c.Mode);
        dir.WriteList({"John Smith"});
        dir.Write("NAMES.LST.notes", c.Notes);
        WriteCaller(dir);
        EXPECT_EQ(CallVerdict(dir.CallOptions()), c.Verdict);
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "John Smith"}).Status, 0);
        // The next change drops the expired note and keeps the record.
        ToolRun add = RunList(dir.Path, {"NAMES.LST", "add", "Bob Roe"}, "", {}, "+0 x20");
        EXPECT_EQ(add.Status, 0) << add.Err;
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("John Smith") + ListRecord("Bob Roe"));
        EXPECT_EQ(RecordNotes(dir / "NAMES.LST").find("\told\t"), std::string::npos) << RecordNotes(dir / "NAMES.LST");
        EXPECT_NE(RecordNotes(dir / "NAMES.LST").find(permanent), std::string::npos) << RecordNotes(dir / "NAMES.LST");
        fs::remove(dir / "EXIT.RAN");
        EXPECT_EQ(CallVerdict(dir.CallOptions()), c.Verdict);
    }
}

TEST(AdmissionLog, ACallEndedInTheGreetingsPauseIsNeverLoggedAsAdmitted) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({"Ann Lee"});
        WriteCaller(dir);
        DoorRunOptions options = dir.CallOptions();
        options.FakeTime = "+0 x2";  // the two seconds after the greeting take one
        DoorProcess door = StartDoor(options);
        ASSERT_TRUE(WaitForLine(door, "enjoy the game.")) << LineOutput(door);
        kill(door.Pid, signal);
        EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
        EXPECT_EQ(dir.Read("Varnix.LOG").find("admitted"), std::string::npos) << dir.Read("Varnix.LOG");
        RemoveFakeTimeState(door.Pid);
    }
    // A call that runs its course is logged as admitted.
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Ann Lee"});
    WriteCaller(dir);
    EXPECT_EQ(CallVerdict(dir.CallOptions()), "admitted");
    EXPECT_NE(dir.Read("Varnix.LOG").find("caller John Smith admitted by the deny list"), std::string::npos);
}

TEST(LockTime, ExpiredEntriesAndManyNamesGoInOneRewriteAndSoDoesAnImport) {
    FixtureDir dir;
    std::string records, notes;
    std::vector<std::string> names;
    for (int i = 1; i <= 20; ++i) {
        names.push_back("Caller " + std::to_string(i));
        records += ListRecord(names.back());
        notes += "name\t" + names.back() + "\t2026-12-01T10:00:00+00:00\tjane\t\t2026-12-02T10:00:00+00:00\n";
    }
    dir.Write("NAMES.LST", ListRecord("Ann Lee") + records + ListRecord("Bob Roe"));
    dir.Write("NAMES.LST.notes", notes);
    {
        // Twenty entries expire together: the next change removes them in
        // one rewrite, with no pause per entry.
        DirectoryWatch renames(dir.Path, IN_MOVED_TO, "NAMES.LST");
        ToolRun add = RunList(dir.Path, {"NAMES.LST", "add", "Zed"}, "", {}, "+0 x20");
        EXPECT_EQ(add.Status, 0) << add.Err;
        EXPECT_EQ(renames.Stop(), 1);
    }
    EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Ann Lee") + ListRecord("Bob Roe") + ListRecord("Zed"));
    EXPECT_EQ(RecordNotes(dir / "NAMES.LST").find("Caller"), std::string::npos);
    {
        // Many names removed at once: one rewrite.
        dir.Write("NAMES.LST", ListRecord("Ann Lee") + records + ListRecord("Caller 3"));
        std::vector<std::string> args = {"NAMES.LST", "remove"};
        args.insert(args.end(), names.begin(), names.end());
        args.push_back("caller 3");  // twice: two of its records go
        DirectoryWatch renames(dir.Path, IN_MOVED_TO, "NAMES.LST");
        ToolRun remove = RunList(dir.Path, args, "", {}, "+0 x20");
        EXPECT_EQ(remove.Status, 0) << remove.Err;
        EXPECT_EQ(renames.Stop(), 1);
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Ann Lee"));
    }
    {
        // An import of many names: one rewrite, the list itself never
        // written, let alone a name at a time.
        std::string text, expected = ListRecord("Ann Lee");
        for (int i = 1; i <= 3000; ++i) {
            text += "Import " + std::to_string(i) + "\n";
            expected += ListRecord("Import " + std::to_string(i));
        }
        DirectoryWatch writes(dir.Path, IN_MODIFY, "NAMES.LST");
        DirectoryWatch renames(dir.Path, IN_MOVED_TO, "NAMES.LST");
        ToolRun import = RunList(dir.Path, {"NAMES.LST", "import", "-"}, text);
        EXPECT_EQ(import.Status, 0) << import.Err;
        EXPECT_EQ(writes.Stop(), 0);
        EXPECT_EQ(renames.Stop(), 1);
        EXPECT_EQ(dir.Read("NAMES.LST"), expected);
    }
}

TEST(ImportBounds, ALineLongerThanAnyNameIsABadLineAndTheInputIsReadAsAStream) {
    FixtureDir dir;
    dir.Write("NAMES.LST", ListRecord("Ann Lee"));
    const std::string tooLong = "varnix-list: standard input: line 2: longer than any name can be (more than 4096 bytes)\n"
                                "varnix-list: standard input: nothing imported\n";
    const struct {
        const char* What;
        std::string Input;
    } cases[] = {
        {"a long line", "Bob Roe\n" + std::string(5000, 'x') + "\nZed\n"},
        {"a long line of blanks", "Bob Roe\n" + std::string(5000, ' ') + "\n"},
        {"no line end at all", "Bob Roe\n" + std::string(1 << 20, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ToolRun run = RunList(dir.Path, {"NAMES.LST", "import", "-"}, c.Input);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Err, tooLong);
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Ann Lee"));
    }
    // An endless input, in a memory of 256 MiB (the address sanitizer's
    // shadow memory needs more address space than that: there its own
    // allocator's bounds serve): the bad line is said and the reading stops.
    const std::string limit = AddressSanitized ? "" : "ulimit -v 262144 && ";
    const std::string command = "cd '" + dir.Path + "' && " + limit + "exec '" VARNIX_LIST_BINARY
                                "' NAMES.LST import /dev/zero 2> err.txt";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2);
    EXPECT_EQ(dir.Read("err.txt"), "varnix-list: /dev/zero: line 1: longer than any name can be (more than 4096 "
                                   "bytes)\nvarnix-list: /dev/zero: nothing imported\n");
    EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Ann Lee"));
}

TEST(TerminalText, ShowSendsNoControlCharacterOfTheNotesToTheTerminal) {
    FixtureDir dir;
    dir.Write("NAMES.LST", ListRecord("Bob Roe") + ListRecord("Smile\x01\x7f"));
    const struct {
        std::string By, Reason;
    } fields[] = {
        {"\x1b]0;owned\x07jane", "clear\x1b[2J"},       // an OSC title, a screen clear
        {"mary\xc2\x9b" "2J", "csi \xc2\x9b" "31m"},  // C1 CSI as UTF-8
        {"raw\x9b" "2J", "del\x7f" "bell\x07"},       // a raw 9Bh byte, DEL, BEL
    };
    std::string notes;
    const char* names[] = {"Bob Roe", "Smile\xe2\x98\xba\xe2\x8c\x82", "Spam*"};
    for (int i = 0; i < 3; ++i) {
        notes += std::string(i == 2 ? "pattern" : "name") + "\t" + names[i] + "\t2026-12-01T10:00:00+00:00\t" +
                 fields[i].By + "\t" + fields[i].Reason + "\t\n";
    }
    dir.Write("NAMES.LST.notes", notes);
    ToolRun add = RunList(dir.Path, {"NAMES.LST", "add", "Zed", "--reason", "given \xc2\x9b" "2J\x1b[H"});
    ASSERT_EQ(add.Status, 0) << add.Err;
    ToolRun show = RunList(dir.Path, {"NAMES.LST", "show"});
    ASSERT_EQ(show.Status, 0) << show.Err;
    for (size_t at = 0; at < show.Out.size(); ++at) {
        const unsigned char b = static_cast<unsigned char>(show.Out[at]);
        EXPECT_TRUE((b >= 0x20 && b != 0x7f) || b == '\n') << "byte " << int(b) << " at " << at << ": " << show.Out;
        if (b == 0xc2 && at + 1 < show.Out.size()) {
            const unsigned char next = static_cast<unsigned char>(show.Out[at + 1]);
            EXPECT_FALSE(next >= 0x80 && next <= 0x9f) << "a C1 control at " << at << ": " << show.Out;
        }
    }
    for (const char* shown : {"by ?]0;owned?jane; reason: clear?[2J", "by mary?2J; reason: csi ?31m",
                              "by raw?2J; reason: del?bell?", "reason: given ?2J?[H", "Smile\xe2\x98\xba\xe2\x8c\x82"})
        EXPECT_NE(show.Out.find(shown), std::string::npos) << shown << "\n" << show.Out;
    // An export keeps the names' bytes for an import.
    ToolRun exported = RunList(dir.Path, {"NAMES.LST", "export"});
    EXPECT_EQ(RunList(dir.Path, {"COPY.LST", "import", "-"}, exported.Out).Status, 0);
    EXPECT_EQ(dir.Read("COPY.LST"), dir.Read("NAMES.LST"));
}

}  // namespace varnix

namespace varnix {

TEST(RecordStore, ARecordThatCannotBeReadRefusesTheCallerAndChangesNothing) {
    const struct {
        const char* What;
        const char* Mode;
        bool Directory;  // else a file of other bytes
        const char* Verdict;
    } cases[] = {
        {"other bytes, a deny list", "1", false, "error 91 at 400"},
        {"other bytes, an allow list", "2", false, "error 91 at 400"},
        {"a directory, a deny list", "1", true, "error 75 at 400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteConfig("Jane Doe", c.Mode);
        dir.WriteList({"John Smith"});
        WriteCaller(dir);
        if (c.Directory)
            fs::create_directory(dir / "NAMES.LST.db");
        else
            dir.Write("NAMES.LST.db", std::string(8192, 'x'));
        EXPECT_EQ(CallVerdict(dir.CallOptions()), c.Verdict);
        EXPECT_TRUE(dir.Exists("EXIT.RAN")) << "the caller was not refused";
        for (const std::vector<std::string>& args : {std::vector<std::string>{"NAMES.LST", "check", "John Smith"},
                                                     {"NAMES.LST", "add", "Bob Roe"},
                                                     {"NAMES.LST", "remove", "John Smith"}}) {
            ToolRun run = RunList(dir.Path, args);
            EXPECT_EQ(run.Status, 2) << args[1];
            EXPECT_NE(run.Err.find("NAMES.LST.db"), std::string::npos) << run.Err;
        }
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("John Smith"));
    }
}

TEST(RecordStore, TheFirstChangeTakesANotesFileOverLosingNothing) {
    FixtureDir dir;
    dir.Write("NAMES.LST", ListRecord("John Smith") + ListRecord("Ann Lee"));
    // Two notes of one name (one expired, one holding), a reason with every
    // escape, a pattern, a note whose record is gone.
    const std::string notes =
        "name\tJohn Smith\t2026-12-01T10:00:00+00:00\tjane\told\t2026-12-02T10:00:00+00:00\n"
        "name\tjohn smith\t2026-12-03T10:00:00+00:00\tmary\tnew\t\n"
        "name\tAnn Lee\t2026-12-01T10:00:00+00:00\tjane\ttab\\there\\\\back\\nline\t2099-01-01T00:00:00Z\n"
        "pattern\tSpam*\t2026-12-01T10:00:00+00:00\tjane\t\t\n"
        "name\tGone Name\t2026-12-01T10:00:00+00:00\tjane\t\t\n";
    dir.Write("NAMES.LST.notes", notes);
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "Spam King"}).Status, 0);
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "Zed"}).Status, 0);
    EXPECT_FALSE(dir.Exists("NAMES.LST.notes"));
    EXPECT_EQ(dir.Read("NAMES.LST.notes.taken"), notes);
    // Every note is there (the expired one went with the change that took
    // them over), Zed's after them.
    const std::string record = RecordNotes(dir / "NAMES.LST");
    const std::string kept = notes.substr(notes.find('\n') + 1);
    std::string names = kept.substr(0, kept.find("pattern")) + kept.substr(kept.find("name\tGone"));
    EXPECT_EQ(record.substr(0, names.size()), names) << record;
    EXPECT_NE(record.find("name\tZed\t"), std::string::npos) << record;
    EXPECT_NE(record.find("pattern\tSpam*\t2026-12-01T10:00:00+00:00\tjane\t\t\n"), std::string::npos) << record;
    for (const char* name : {"John Smith", "Ann Lee", "Spam King", "Zed"})
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", name}).Status, 0) << name;
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "Gone Name"}).Status, 1) << "a note without its record";
    // A take-over stopped before the file was moved aside is done again,
    // without a note twice.
    fs::rename(dir / "NAMES.LST.notes.taken", dir / "NAMES.LST.notes");
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "add", "Bob Roe"}).Status, 0);
    const std::string again = RecordNotes(dir / "NAMES.LST");
    for (size_t at = 0, end; (end = record.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = record.substr(at, end - at + 1);
        const size_t first = again.find(line);
        EXPECT_NE(first, std::string::npos) << line;
        if (first != std::string::npos) {
            EXPECT_EQ(again.find(line, first + 1), std::string::npos) << line;
        }
    }
    EXPECT_EQ(again.find("\told\t"), std::string::npos) << again;
    const std::vector<std::string> history = RecordHistory(dir / "NAMES.LST");
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history[0].find("take over ("), 0u) << history[0];
}

}  // namespace varnix

#include <dlfcn.h>
#include <zlib.h>

namespace varnix {

// The door loads libsqlite3 only when the list has a record: a library
// that cannot be loaded leaves every call against a list without one as it
// is, and refuses, with an error report, a caller whose list has a record,
// whatever the record says, the log naming the loader's reason.
TEST(RecordStore, TheDoorLoadsSQLiteOnlyForARecordAndWithoutItRefusesTheCaller) {
    Dl_info zlib{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &zlib), 0);
    ASSERT_NE(zlib.dli_fname, nullptr);
    const struct {
        const char* What;
        bool EmptyFile;  // else a library of other functions (zlib) by SQLite's name
        const char* Reason;
    } libraries[] = {
        {"an empty file", true, "file too short"},
        {"a library without SQLite's functions", false, "undefined symbol: sqlite3_"},
    };
    const struct {
        const char* What;
        const char* Mode;
        std::vector<std::string> Names;
        std::vector<std::string> Add;  // the record's change by varnix-list; none: no record
        const char* Verdict;
    } calls[] = {
        {"no record, a deny list that names the caller", "1", {"John Smith"}, {}, "refused"},
        {"no record, an allow list that names the caller", "2", {"John Smith"}, {}, "admitted"},
        {"a deny pattern in the record", "1", {"Ann Lee"}, {"add", "--pattern", "John*"}, "error 75 at 400"},
        {"an allow entry with a note", "2", {}, {"add", "John Smith", "--reason", "a friend"}, "error 75 at 400"},
    };
    for (const auto& library : libraries)
        for (const auto& c : calls) {
            SCOPED_TRACE(std::string(library.What) + ", " + c.What);
            CallFixture dir;
            dir.WriteConfig("Jane Doe", c.Mode);
            dir.WriteList(c.Names);
            WriteCaller(dir);
            if (!c.Add.empty()) {
                std::vector<std::string> args = {"NAMES.LST"};
                args.insert(args.end(), c.Add.begin(), c.Add.end());
                ASSERT_EQ(RunList(dir.Path, args).Status, 0);
                ASSERT_TRUE(dir.Exists("NAMES.LST.db"));
            }
            fs::create_directory(dir / "lib");
            if (library.EmptyFile)
                dir.Write("lib/libsqlite3.so.0", "");
            else
                fs::copy_file(zlib.dli_fname, dir / "lib/libsqlite3.so.0");
            DoorRunOptions options = dir.CallOptions();
            options.Env.emplace_back("LD_LIBRARY_PATH", dir / "lib");
            EXPECT_EQ(CallVerdict(options), c.Verdict);
            EXPECT_EQ(dir.Exists("EXIT.RAN"), c.Verdict != std::string("admitted")) << "a refusal runs the exit program";
            const std::string log = dir.Read("Varnix.LOG");
            // With the library there, the loader's own trace says whether
            // the door loaded it: only for a record.
            fs::remove(dir / "EXIT.RAN");
            DoorRunOptions traced = dir.CallOptions();
            traced.Env.emplace_back("LD_DEBUG", "files");
            traced.Env.emplace_back("LD_DEBUG_OUTPUT", dir / "loader");
            CallVerdict(traced);
            std::string trace;
            for (const auto& file : fs::directory_iterator(dir.Path))
                if (file.path().filename().string().rfind("loader.", 0) == 0)
                    trace += dir.Read(file.path().filename().string());
            EXPECT_NE(trace.find("libc.so"), std::string::npos) << "no loader trace was written";
            EXPECT_EQ(trace.find("libsqlite3") != std::string::npos, !c.Add.empty()) << trace;
            // Nor is zlib loaded, for the compression no call starts (unless
            // the door was built on the shared libtelnet, which needs it).
            if (trace.find("libtelnet") == std::string::npos) {
                EXPECT_EQ(trace.find("libz.so"), std::string::npos) << trace;
            }
            if (c.Add.empty()) {
                EXPECT_EQ(log.find("libsqlite3"), std::string::npos) << log;
                continue;
            }
            EXPECT_NE(log.find("NAMES.LST.db: libsqlite3.so.0 cannot be loaded: "), std::string::npos) << log;
            EXPECT_NE(log.find(library.Reason), std::string::npos) << log;
            // The same record, the library found: the record decides.
            fs::remove(dir / "EXIT.RAN");
            EXPECT_EQ(CallVerdict(dir.CallOptions()), c.Mode == std::string("1") ? "refused" : "admitted");
        }
}

}  // namespace varnix
