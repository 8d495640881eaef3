// A change of the list stopped by kill -9 anywhere: the real varnix-list
// import, import --all, add and remove, the moderator's add and removal through the
// real door's menu, and the appeals (a refused caller's, the moderator's lift
// and dismissal of one), each killed at seeded random moments and, in every
// other run, at once when the change's own files appear (the record's
// journal, the removal's .TMP), so that kills land in the middle of a
// change. After each kill: every change the program said it made (exit
// status 0, the menu's "has been added"/"has been removed" or the appeal's
// "has been sent"/"is dismissed" reached the caller) is in the list and in
// the record, an appeal is there whole with its history or not at all,
// nobody listed before is let in
// by the deny list (the door's check through varnix-list check, and one
// real call at the end), the list is whole 35-byte records, and the record
// opens: the next change works.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "tests/support/call_fixture.h"
#include "tests/support/list_tool_run.h"
#include "tests/support/record_text.h"

namespace varnix {

namespace {

namespace fs = std::filesystem;

constexpr int Runs = 20;

/// The base every run starts from: names on the list, with notes.
const std::vector<std::string> BaseNames = {"Bob Roe", "Ann Lee", "Cy Dee", "Eve Bad"};

/// What a killed run left, seen from outside.
struct KillOutcome {
    bool Exited = false;      ///< the program ended by itself, with Status
    int Status = -1;
    bool MidChange = false;   ///< the record's journal or the removal's .TMP was left behind
};

/// Whether a file of a change in progress is in dir: the record's journal
/// or the removal's temporary list.
bool ChangeFileIn(const std::string& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name.size() > 8 && name.compare(name.size() - 8, 8, "-journal") == 0) return true;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".TMP") == 0) return true;
    }
    return false;
}

/// An inotify watch of dir for files made in it, set up before the program starts.
struct MadeFileWatch {
    int Fd = -1;
    explicit MadeFileWatch(const std::string& dir) {
        Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (Fd >= 0) inotify_add_watch(Fd, dir.c_str(), IN_CREATE | IN_MOVED_TO);
    }
    ~MadeFileWatch() {
        if (Fd >= 0) close(Fd);
    }
    /// True once a journal or .TMP has been made since the watch began.
    bool ChangeFileMade() {
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        bool made = false;
        while ((got = read(Fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
                const std::string name = event->len != 0 ? event->name : "";
                if ((name.size() > 8 && name.compare(name.size() - 8, 8, "-journal") == 0) ||
                    (name.size() > 4 && name.compare(name.size() - 4, 4, ".TMP") == 0))
                    made = true;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return made;
    }
};

/// Starts build/varnix-list in dir with args and standard input from the
/// file input ("" for /dev/null), its output thrown away, libfaketime's
/// ten-fold clock so that a removal's pause is short.
pid_t StartList(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "") {
    const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY | O_CLOEXEC);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in < 0 || null < 0) {
        ADD_FAILURE() << "cannot open " << (in < 0 ? input : "/dev/null");
        if (in >= 0) close(in);
        if (null >= 0) close(null);
        return -1;
    }
    const pid_t child = StartListProgram(dir, args, in, null, null, {}, FakeTimeLibrary().empty() ? "" : "+0 x10");
    close(in);
    close(null);
    return child;
}

/// Kills the started program with SIGKILL: after delayUs, or (onChangeFile)
/// as soon as watch sees a journal or .TMP made (at the latest after
/// delayUs), unless it has ended by then; reaps it.
KillOutcome KillList(pid_t pid, const std::string& dir, MadeFileWatch& watch, bool onChangeFile, long delayUs) {
    KillOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(delayUs);
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            outcome.Exited = WIFEXITED(status);
            outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline || (onChangeFile && watch.ChangeFileMade())) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            outcome.Exited = WIFEXITED(status);
            outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (onChangeFile) {
            pollfd one{watch.Fd, POLLIN, 0};
            poll(&one, 1, 1);
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    RemoveFakeTimeState(pid);
    outcome.MidChange = !outcome.Exited && ChangeFileIn(dir);
    return outcome;
}

/// The names of the list file's records, trimmed.
std::set<std::string> ListNames(const std::string& bytes) {
    std::set<std::string> names;
    for (std::string record : ListRecords(bytes)) {
        record.erase(record.find_last_not_of(' ') + 1);
        names.insert(record);
    }
    return names;
}

/// The names the record's notes are of, each with its reason.
std::map<std::string, std::string> NotedNames(const std::string& notes) {
    std::map<std::string, std::string> noted;
    for (size_t at = 0; at < notes.size();) {
        size_t end = notes.find('\n', at);
        if (end == std::string::npos) end = notes.size();
        std::vector<std::string> fields;
        for (size_t field = at; field <= end;) {
            size_t tab = notes.find('\t', field);
            if (tab == std::string::npos || tab > end) tab = end;
            fields.push_back(notes.substr(field, tab - field));
            field = tab + 1;
        }
        if (fields.size() >= 5 && fields[0] == "name") noted[fields[1]] = fields[4];
        at = end + 1;
    }
    return noted;
}

/// A directory laid out as the base: the deny list of the moderator Jane
/// Doe holding BaseNames with notes (made by varnix-list, so that the
/// record is there), the configuration, and the exit program.
void LayBase(CallFixture& dir) {
    dir.WriteConfig();
    dir.WriteExitProgram();
    std::vector<std::string> args = {"NAMES.LST", "add"};
    args.insert(args.end(), BaseNames.begin(), BaseNames.end());
    args.insert(args.end(), {"--reason", "base"});
    ASSERT_EQ(RunList(dir.Path, args).Status, 0);
}

/// Copies the list and its record from one directory into another, in place of what is there.
void CopyBase(const CallFixture& from, const CallFixture& to) {
    for (const auto& entry : fs::directory_iterator(to.Path)) fs::remove_all(entry.path());
    for (const auto& entry : fs::directory_iterator(from.Path))
        fs::copy(entry.path(), to / entry.path().filename().string(), fs::copy_options::overwrite_existing);
}

/// What must hold after any kill: the list whole records, every name that
/// must be listed listed by the door's check, every name that must be gone
/// not listed, acknowledged notes in the record, and a next change that
/// works. The list is left with the next change made.
void CheckAfterKill(const CallFixture& dir, const std::set<std::string>& listed, const std::set<std::string>& gone,
                    const std::set<std::string>& noted, const std::string& reason) {
    const std::string bytes = dir.Read("NAMES.LST");
    EXPECT_EQ(bytes.size() % 35, 0u) << "the list is whole records: " << bytes.size() << " bytes";
    const std::set<std::string> names = ListNames(bytes);
    const std::map<std::string, std::string> notes = NotedNames(RecordNotes(dir / "NAMES.LST"));
    size_t number = 0;
    for (const std::string& name : listed) {
        EXPECT_EQ(names.count(name), 1u) << name << " is not in the list";
        // The door's own check, through the tool: of every name of a short
        // list, of every 250th of a long one and of the base names.
        const bool isBase = std::find(BaseNames.begin(), BaseNames.end(), name) != BaseNames.end();
        if (listed.size() <= 10 || isBase || number++ % 250 == 0) {
            EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", name}).Status, 0) << name << " is not listed";
        }
    }
    for (const std::string& name : gone) {
        EXPECT_EQ(names.count(name), 0u) << name << " is still in the list";
        EXPECT_EQ(notes.count(name), 0u) << name << "'s note is still in the record";
        EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", name}).Status, 1) << name << " is still listed";
    }
    for (const std::string& name : noted) {
        auto note = notes.find(name);
        EXPECT_TRUE(note != notes.end() && note->second == reason) << name << ": its note is not in the record";
    }
    // The record opens, the killed change's journal rolled back: a change works.
    ToolRun next = RunList(dir.Path, {"NAMES.LST", "add", "Next Caller", "--reason", "after the kill"});
    EXPECT_EQ(next.Status, 0) << next.Err;
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "next caller"}).Status, 0);
    EXPECT_FALSE(ChangeFileIn(dir.Path)) << "a change left its journal or .TMP behind";
    ToolRun show = RunList(dir.Path, {"NAMES.LST", "show"});
    EXPECT_EQ(show.Status, 0) << show.Err;
}

/// One real call of a listed caller (Bob Roe) on the list in dir: refused.
void ListedCallerIsRefused(CallFixture& dir) {
    dir.WriteDorinfo("BOB", "ROE");
    DoorProcess door = StartDoor(dir.CallOptions());
    EXPECT_TRUE(WaitForLine(door, "you may NOT access this door")) << LineOutput(door);
    EXPECT_EQ(LineOutput(door).find("enjoy the game."), std::string::npos);
    SendToLine(door, "k");
    WaitDoorExit(door);
}

std::string RunName(const char* prefix, int run, int i) {
    std::string name = std::string(prefix) + " " + std::string(1, char('A' + run % 26)) + std::string(1, char('a' + i % 26)) +
                       std::string(1, char('a' + (i / 26) % 26)) + std::string(1, char('a' + (i / 676) % 26));
    return name;
}

/// A killed varnix-list command, run after run, with its checks.
struct ToolKillCase {
    const char* What;
    /// The arguments and the names it adds and removes, for run number run.
    std::function<void(int run, std::vector<std::string>& args, std::vector<std::string>& adds,
                       std::vector<std::string>& removes, const CallFixture& dir, std::string& input)>
        Make;
    long LongestDelayUs;
    const char* Reason;  ///< the reason of the notes of the names it adds
};

void RunToolKills(const ToolKillCase& c, unsigned seed) {
    SCOPED_TRACE(c.What);
    CallFixture base, dir;
    LayBase(base);
    std::mt19937 random(seed);
    int midChange = 0, acknowledged = 0;
    for (int run = 0; run < Runs && !::testing::Test::HasFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        CopyBase(base, dir);
        std::vector<std::string> args, adds, removes;
        std::string input;
        c.Make(run, args, adds, removes, dir, input);
        const bool onChangeFile = run % 2 == 1;
        const long delay = onChangeFile ? 20000000L : long(random() % (unsigned long)c.LongestDelayUs);
        MadeFileWatch watch(dir.Path);
        const pid_t pid = StartList(dir.Path, args, input);
        const KillOutcome outcome = KillList(pid, dir.Path, watch, onChangeFile, delay);
        if (outcome.Exited) {
            EXPECT_EQ(outcome.Status, 0) << "the command failed by itself";
        }
        midChange += outcome.MidChange;
        const bool done = outcome.Exited && outcome.Status == 0;
        acknowledged += done;
        std::set<std::string> listed, gone, noted;
        for (const std::string& name : BaseNames)
            if (std::find(removes.begin(), removes.end(), name) == removes.end()) listed.insert(name);
        if (done) {
            listed.insert(adds.begin(), adds.end());
            noted.insert(adds.begin(), adds.end());
            gone.insert(removes.begin(), removes.end());
        }
        CheckAfterKill(dir, listed, gone, noted, c.Reason);
    }
    EXPECT_GE(midChange, 1) << "no kill landed in the middle of a change";
    std::printf("%s: %d runs, %d acknowledged, %d killed mid-change\n", c.What, Runs, acknowledged, midChange);
    ListedCallerIsRefused(dir);
}

/// The commands killed, one a test case of their own so that they run side by side.
const ToolKillCase ToolKillCases[] = {
        {"import of 3000 names",
         [](int run, std::vector<std::string>& args, std::vector<std::string>& adds, std::vector<std::string>&,
            const CallFixture& dir, std::string& input) {
             std::string text;
             for (int i = 0; i < 3000; ++i) {
                 adds.push_back(RunName("Import", run, i));
                 text += adds.back() + "\n";
             }
             dir.Write("import.txt", text);
             input = dir / "import.txt";
             args = {"NAMES.LST", "import", "-"};
         },
         150000, ""},
        {"import --all of 3000 records with their notes",
         [](int run, std::vector<std::string>& args, std::vector<std::string>& adds, std::vector<std::string>&,
            const CallFixture& dir, std::string& input) {
             std::string records, notes;
             for (int i = 0; i < 3000; ++i) {
                 adds.push_back(RunName("Backup", run, i));
                 records += "record\t" + adds.back() + "\n";
                 notes += "name\t" + adds.back() + "\t2026-12-01T10:00:00Z\tjane\tkilled run\t\n";
             }
             dir.Write("backup.txt", "# a backup\n" + records + notes);
             input = dir / "backup.txt";
             args = {"NAMES.LST", "import", "--all", "-"};
         },
         150000, "killed run"},
        {"add of two names",
         [](int run, std::vector<std::string>& args, std::vector<std::string>& adds, std::vector<std::string>&,
            const CallFixture&, std::string&) {
             adds = {RunName("Added", run, 1), RunName("Added", run, 2)};
             args = {"NAMES.LST", "add", adds[0], adds[1], "--reason", "killed run", "--for", "7d"};
         },
         30000, "killed run"},
        {"removal of one name or two",
         [](int run, std::vector<std::string>& args, std::vector<std::string>&, std::vector<std::string>& removes,
            const CallFixture&, std::string&) {
             // One name goes as the menu removes it (with its pause), two in one rewrite.
             removes = run % 4 < 2 ? std::vector<std::string>{"Ann Lee"} : std::vector<std::string>{"Ann Lee", "Cy Dee"};
             args = {"NAMES.LST", "remove"};
             args.insert(args.end(), removes.begin(), removes.end());
         },
         250000, ""},
};

}  // namespace

class RecordKillTool : public ::testing::TestWithParam<int> {};

TEST_P(RecordKillTool, ChangesKilledAnywhereKeepWhatTheySaidAndLetNoListedCallerIn) {
    RunToolKills(ToolKillCases[GetParam()], 20261226u + unsigned(GetParam()));
}

std::string ToolKillCaseName(const ::testing::TestParamInfo<int>& info) {
    const char* const names[] = {"Import", "ImportAll", "Add", "Remove"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(ImportAddRemove, RecordKillTool, ::testing::Values(0, 1, 2, 3), ToolKillCaseName);

/// Kills the door with SIGKILL after delayUs or (onChangeFile) as soon as
/// watch sees a journal or .TMP made (at the latest after 20 s), and waits
/// for it.
void KillDoor(DoorProcess& door, MadeFileWatch& watch, bool onChangeFile, long delayUs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(onChangeFile ? 20000000L : delayUs);
    while (std::chrono::steady_clock::now() < deadline && !(onChangeFile && watch.ChangeFileMade())) {
        pollfd one{watch.Fd, POLLIN, 0};
        poll(&one, 1, 1);
    }
    kill(door.Pid, SIGKILL);
    WaitDoorExit(door);
}

TEST(RecordKill, TheMenusAddAndRemovalKilledAnywhereKeepWhatTheySaid) {
    const struct {
        const char* What;
        const char* Choice;
        const char* Typed;
        const char* Name;  // as the list holds it
        const char* Said;
        long LongestDelayUs;
    } cases[] = {
        {"the menu's add", "1", "new caller", "New Caller", "New Caller has been added to the list.\r\n", 60000},
        {"the menu's removal", "2", "ann lee", "Ann Lee", "Ann Lee has been removed for the list.\r\n", 300000},
    };
    unsigned seed = 1226;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture base, dir;
        LayBase(base);
        std::mt19937 random(seed++);
        int midChange = 0, acknowledged = 0;
        for (int run = 0; run < Runs && !::testing::Test::HasFailure(); ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            CopyBase(base, dir);
            dir.WriteDorinfo("JANE", "DOE");
            const bool onChangeFile = run % 2 == 1;
            const long delay = long(random() % (unsigned long)c.LongestDelayUs);
            MadeFileWatch watch(dir.Path);
            DoorProcess door = StartDoor(dir.CallOptions());
            size_t at = 0;
            ASSERT_TRUE(ChooseWithName(door, at, c.Choice, c.Typed)) << LineOutput(door);
            KillDoor(door, watch, onChangeFile, delay);
            const bool said = LineOutput(door).find(c.Said, at) != std::string::npos;
            midChange += !said && ChangeFileIn(dir.Path);
            std::set<std::string> listed, gone, noted;
            for (const std::string& name : BaseNames)
                if (name != c.Name) listed.insert(name);
            if (said && c.Choice == std::string("1")) {
                listed.insert(c.Name);
                noted.insert(c.Name);
            }
            if (said && c.Choice == std::string("2")) gone.insert(c.Name);
            CheckAfterKill(dir, listed, gone, noted, "");
            acknowledged += said;
        }
        EXPECT_GE(midChange, 1) << "no kill landed in the middle of a change";
        std::printf("%s: %d runs, %d acknowledged, %d killed mid-change\n", c.What, Runs, acknowledged, midChange);
        ListedCallerIsRefused(dir);
    }
}

/// The appeals a list's record holds, as varnix-list appeals says them.
std::string PendingAppealLines(const CallFixture& dir) {
    ToolRun appeals = RunList(dir.Path, {"NAMES.LST", "appeals"});
    EXPECT_EQ(appeals.Status, 0) << appeals.Err;
    return appeals.Out;
}

/// The appeal's part of the door's work killed, run after run: a refused
/// caller's appeal as he sends it, or the moderator's lift or dismissal of
/// one that waits. After each kill: the list and its record as CheckAfterKill
/// wants them, the appeal whole or not there (and in the history with it),
/// what the door said done done, and a name still in the list still listed.
struct AppealKillCase {
    const char* What;
    bool Pending;        ///< Ann Lee's appeal waits before the run
    const char* Caller;  ///< the drop file's first and last names
    const char* Keys;    ///< what the menu's appeal review is answered ("" for the caller's appeal)
    const char* Said;    ///< what the door says once it is done
    long LongestDelayUs;
};

constexpr const char* AppealText = "killed run";

/// Ann Lee, listed, appeals with AppealText in dir.
void SendAppeal(DoorProcess& door, size_t& at) {
    ASSERT_TRUE(ReachLine(door, at, "Press A to appeal to the moderator, any other key to continue\r\n"))
        << LineOutput(door);
    SendToLine(door, "a");
    ASSERT_TRUE(ReachLine(door, at, "Your appeal: ")) << LineOutput(door);
    SendToLine(door, std::string(AppealText) + "\r");
}

void RunAppealKills(const AppealKillCase& c, unsigned seed) {
    SCOPED_TRACE(c.What);
    CallFixture base, dir;
    LayBase(base);
    if (c.Pending) {
        base.WriteDorinfo("ANN", "LEE");
        DoorRunOptions options = base.CallOptions();
        options.Env.push_back({"VARNIX_APPEALS", "1"});
        DoorProcess door = StartDoor(options);
        size_t at = 0;
        SendAppeal(door, at);
        ASSERT_TRUE(ReachLine(door, at, "Your appeal has been sent to the moderator.\r\n")) << LineOutput(door);
        WaitDoorExit(door);
        ASSERT_NE(PendingAppealLines(base).find(AppealText), std::string::npos);
    }
    std::mt19937 random(seed);
    const bool lifts = std::string(c.Keys) == "L";
    int midChange = 0, acknowledged = 0;
    for (int run = 0; run < Runs && !::testing::Test::HasFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        CopyBase(base, dir);
        const std::string caller = c.Caller;
        dir.WriteDorinfo(caller.substr(0, caller.find(' ')), caller.substr(caller.find(' ') + 1));
        const bool onChangeFile = run % 2 == 1;
        const long delay = long(random() % (unsigned long)c.LongestDelayUs);
        DoorRunOptions options = dir.CallOptions();
        options.Env.push_back({"VARNIX_APPEALS", "1"});
        MadeFileWatch watch(dir.Path);
        DoorProcess door = StartDoor(options);
        size_t at = 0;
        if (c.Pending) {
            ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes)) << LineOutput(door);
            SendToLine(door, "A");
            ASSERT_TRUE(ReachLine(door, at, "L)ift the entry, D)ismiss, S)kip, Q)uit: ")) << LineOutput(door);
            SendToLine(door, c.Keys);
        } else {
            SendAppeal(door, at);
        }
        KillDoor(door, watch, onChangeFile, delay);
        const bool said = LineOutput(door).find(c.Said, at) != std::string::npos;
        midChange += !said && ChangeFileIn(dir.Path);
        acknowledged += said;

        // The appeal is there whole or not at all, and its history with it.
        const std::string appeals = PendingAppealLines(dir);
        const bool waits = appeals.find("Ann Lee") != std::string::npos;
        if (waits) {
            EXPECT_NE(appeals.find(": " + std::string(AppealText) + "\n"), std::string::npos) << appeals;
        }
        ToolRun history = RunList(dir.Path, {"NAMES.LST", "history", "Ann Lee"});
        EXPECT_EQ(history.Status, 0) << history.Err;
        if (!c.Pending) {
            EXPECT_EQ(history.Out.find("appeal") != std::string::npos, waits) << history.Out;
            if (said) {
                EXPECT_TRUE(waits) << "the caller was told his appeal was sent";
            }
        } else if (said) {
            EXPECT_FALSE(waits) << "the moderator was told the appeal was dealt with";
            EXPECT_NE(history.Out.find(lifts ? "lift appeal" : "dismiss appeal"), std::string::npos) << history.Out;
        }
        // Ann Lee goes only with the lift; while her record is in the list,
        // the door's check lists her.
        std::set<std::string> listed, gone;
        for (const std::string& name : BaseNames)
            if (!(lifts && name == "Ann Lee")) listed.insert(name);
        if (lifts && said) gone.insert("Ann Lee");
        if (ListNames(dir.Read("NAMES.LST")).count("Ann Lee") != 0) {
            EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "Ann Lee"}).Status, 0) << "Ann Lee is not listed";
        }
        CheckAfterKill(dir, listed, gone, {}, "");
    }
    EXPECT_GE(midChange, 1) << "no kill landed in the middle of a change";
    std::printf("%s: %d runs, %d acknowledged, %d killed mid-change\n", c.What, Runs, acknowledged, midChange);
    ListedCallerIsRefused(dir);
}

const AppealKillCase AppealKillCases[] = {
    {"a caller's appeal", false, "ANN LEE", "", "Your appeal has been sent to the moderator.\r\n", 40000},
    {"the moderator's lift of an appeal", true, "JANE DOE", "L", "Ann Lee has been removed for the list.\r\n", 300000},
    {"the moderator's dismissal of an appeal", true, "JANE DOE", "D", "The appeal of Ann Lee is dismissed.\r\n", 40000},
};

class RecordKillAppeal : public ::testing::TestWithParam<int> {};

TEST_P(RecordKillAppeal, AppealsKilledAnywhereKeepWhatTheySaidAndLetNoListedCallerIn) {
    RunAppealKills(AppealKillCases[GetParam()], 1500u + unsigned(GetParam()));
}

std::string AppealKillCaseName(const ::testing::TestParamInfo<int>& info) {
    const char* const names[] = {"CallersAppeal", "Lift", "Dismissal"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(AppealLiftDismiss, RecordKillAppeal, ::testing::Values(0, 1, 2), AppealKillCaseName);

TEST(RecordKill, ARecordFileWithoutItsTablesYetIsNoRecordForEveryReader) {
    // A kill right after the first change made the file, or a check while
    // another node's first change has not committed its tables: an empty
    // NAMES.LST.db. Every reader takes it as no record, and the next change
    // makes the tables.
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Bob Roe"});
    dir.WriteExitProgram();
    dir.Write("NAMES.LST.db", "");
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "check", "bob roe"}).Status, 0);
    ToolRun show = RunList(dir.Path, {"NAMES.LST", "show"});
    EXPECT_EQ(show.Status, 0) << show.Err;
    EXPECT_EQ(show.Out, "1  Bob Roe\n");
    EXPECT_EQ(RunList(dir.Path, {"NAMES.LST", "history"}).Status, 0);
    ListedCallerIsRefused(dir);
    dir.WriteDorinfo("JANE", "DOE");
    DoorRunOptions options = dir.CallOptions();
    options.Env.push_back({"VARNIX_APPEALS", "1"});
    DoorProcess door = StartDoor(options);
    size_t at = 0;
    ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes)) << LineOutput(door);
    SendToLine(door, "E");
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_FALSE(dir.Exists("Varnix.ERR")) << dir.Read("Varnix.ERR");
    ToolRun add = RunList(dir.Path, {"NAMES.LST", "add", "ann lee", "--reason", "tables made"});
    EXPECT_EQ(add.Status, 0) << add.Err;
    EXPECT_NE(RecordNotes(dir / "NAMES.LST").find("tables made"), std::string::npos);
}

TEST(RecordKill, ChecksWhileTheFirstChangeMakesTheRecordNeverFail) {
    // Rounds of a list without a record, its first change (which makes the
    // record) and checks side by side: every check gives the listed name's
    // answer, never an error.
    CallFixture dir;
    int checks = 0;
    for (int round = 0; round < Runs && !::testing::Test::HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const auto& entry : fs::directory_iterator(dir.Path)) fs::remove_all(entry.path());
        dir.WriteList({"Bob Roe"});
        MadeFileWatch watch(dir.Path);
        const pid_t adding = StartList(dir.Path, {"NAMES.LST", "add", "ann lee", "--reason", "first"});
        int status = 0;
        while (waitpid(adding, &status, WNOHANG) == 0) {
            ToolRun check = RunList(dir.Path, {"NAMES.LST", "check", "bob roe"});
            EXPECT_EQ(check.Status, 0) << check.Err;
            ++checks;
        }
        RemoveFakeTimeState(adding);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_GE(checks, Runs);
}

}  // namespace varnix
