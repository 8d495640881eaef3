// One name list shared by many nodes, and lists that are not what they
// should be, through real calls of build/varnix: moderators changing the list
// at the same time as callers are checked against it (every change once in
// the activity log they share), a change waiting for another node's lock or
// giving up on it, a list the door may only read, FIFOs and links where files
// should be, and names that differ from their records only by trailing blanks
// or by length.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

#include "tests/support/call_fixture.h"

namespace varnix {

namespace {

namespace fs = std::filesystem;

const std::string Selection = MenuSelectionBytes;
const std::string Added = " has been added to the list.\r\n";
const std::string Removed = " has been removed for the list.\r\n";
const std::string KeyPrompt = "Press a key to continue\r\n";

/// The sorted names of a list's records; fails the test for a record that
/// is not a name padded to 35 bytes.
std::vector<std::string> SortedNames(const std::string& bytes) {
    EXPECT_EQ(bytes.size() % 35, 0u) << "a record is not whole";
    std::vector<std::string> names;
    for (const std::string& record : ListRecords(bytes)) {
        // For a record of nothing but blanks find_last_not_of gives npos, and npos + 1 wraps to 0,
        // so the name comes out empty instead of throwing.
        std::string name = record.substr(0, record.find_last_not_of(' ') + 1);
        EXPECT_EQ(ListRecord(name), record);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// A lock on the list's lock file, held by the test as another node would.
struct HeldLock {
    int Fd = -1;
    explicit HeldLock(const std::string& path) {
        Fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // The zeroed l_start and l_len make the lock cover the whole file, however long it grows.
        // F_SETLK fails at once instead of waiting, so a lock that is already taken shows as a
        // failed expectation and not as a hang.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        EXPECT_EQ(fcntl(Fd, F_SETLK, &lock), 0) << "the test could not take the lock";
    }
    void Release() {
        if (Fd >= 0) close(Fd);
        // Resetting Fd makes a second Release harmless: the destructor calls it again after a test
        // has let the lock go early, and by then the number could belong to another open file.
        Fd = -1;
    }
    ~HeldLock() { Release(); }
};

}  // namespace

// Each round starts 4 moderators and 12 callers at once on the list the round before left behind.
// The list begins with 3 + 8 = 11 names; a moderator adds three and removes two in a round, so 3 +
// 2 * 4 * 2 = 19 names must remain and 2 * 4 * 5 = 40 changes must be logged.
TEST(ListNodes, SixteenNodesChangeAndCheckOneListAndNoNameIsLost) {
    FixtureDir shared;
    const std::string listPath = shared / "NAMES.LST";
    const std::vector<std::pair<std::string, std::string>> listedCallers = {
        {"MARY", "MAJOR"}, {"BOB", "ROE"}, {"ANN", "LEE"}};
    const std::vector<std::string> listed = {"Mary Major", "Bob Roe", "Ann Lee"};
    const int moderators = 4, callers = 12, rounds = 2;
    std::vector<std::string> expected = listed;
    std::vector<std::string> changes;  // what the activity log must hold, once each
    std::vector<std::string> initial = listed;
    // One "Old" name for each moderator and round, spelled "Old <round> <moderator>" so that it
    // equals "Old " + tag below. No two sessions remove the same name.
    for (int m = 1; m <= moderators; ++m)
        for (int r = 1; r <= rounds; ++r) initial.push_back("Old " + std::to_string(r) + " " + std::to_string(m));
    shared.Write("NAMES.LST", "");
    for (const std::string& name : initial) shared.Write("NAMES.LST", shared.Read("NAMES.LST") + ListRecord(name));

    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Declared before the doors, so the fixtures are destroyed after them and outlast the
        // handles of the processes that run in their directories.
        std::vector<std::unique_ptr<CallFixture>> nodes;
        std::vector<DoorProcess> doors;
        for (int n = 0; n < moderators + callers; ++n) {
            auto node = std::make_unique<CallFixture>();
            // Every node's activity log is one shared file, as a sysop may set it up.
            EXPECT_EQ(symlink((shared / "ACTIVITY.LOG").c_str(), (*node / "Varnix.LOG").c_str()), 0);
            node->WriteConfig("Jane Doe", "1", listPath);
            node->WriteExitProgram();
            // Nodes 0 to 3 call as the moderator named in the config. From node 4 on, even offsets
            // are listed callers and odd ones are guests; n % 3 picks the listed name, so nodes 4,
            // 6 and 8 are Bob, Mary and Ann.
            if (n < moderators)
                node->WriteDorinfo("JANE", "DOE");
            else if ((n - moderators) % 2 == 0)
                node->WriteDorinfo(listedCallers[size_t(n) % 3].first, listedCallers[size_t(n) % 3].second);
            else
                node->WriteDorinfo("GUEST", "CALLER" + std::to_string(n));
            DoorRunOptions options = node->CallOptions();
            // The door's clock runs ten times as fast as real time, so its waits are shorter for
            // the test.
            options.FakeTime = "+0 x10";
            nodes.push_back(std::move(node));
            doors.push_back(StartDoor(options));
        }
        std::vector<std::thread> sessions;
        for (int m = 0; m < moderators; ++m) {
            const std::string tag = std::to_string(round) + " " + std::to_string(m + 1);
            // Only the second and third additions outlive the round, since the session removes the
            // first one again.
            for (int j = 2; j <= 3; ++j) expected.push_back("Added " + tag + " " + std::to_string(j));
                // Stands beside the loop above, not inside it: the three additions are logged once
                // each, including the one that is removed later.
                for (int j = 1; j <= 3; ++j) changes.push_back("moderator added Added " + tag + " " + std::to_string(j));
            changes.push_back("moderator removed Added " + tag + " 1");
            changes.push_back("moderator removed Old " + tag);
            // The reference into doors holds because the vector no longer grows once sessions
            // start; tag is copied because it ends with this pass of the loop. A failed ASSERT
            // returns from the lambda alone, so the other sessions go on and the joins are still
            // reached.
            sessions.emplace_back([&door = doors[size_t(m)], tag] {
                size_t at = 0;
                for (int j = 1; j <= 3; ++j) {
                    // Typed in lower case on purpose: the list and the log are expected to hold
                    // "Added", so the capital comes from the door.
                    ASSERT_TRUE(ChooseWithName(door, at, "1", "added " + tag + " " + std::to_string(j)));
                    ASSERT_TRUE(ReachLine(door, at, Added)) << LineOutput(door);
                }
                for (const std::string& name : {"Added " + tag + " 1", "Old " + tag}) {
                    ASSERT_TRUE(ChooseWithName(door, at, "2", name));
                    ASSERT_TRUE(ReachLine(door, at, name + Removed)) << LineOutput(door);
                }
                ASSERT_TRUE(ReachLine(door, at, Selection));
                SendToLine(door, "E");
            });
        }
        for (int c = moderators; c < moderators + callers; ++c) {
            // The same parity as in the node setup, so the listed callers are the ones expected to
            // be refused; in mode "1" being on the list keeps a caller out.
            sessions.emplace_back([&door = doors[size_t(c)], refused = (c - moderators) % 2 == 0] {
                size_t at = 0;
                if (refused) {
                    ASSERT_TRUE(ReachLine(door, at, KeyPrompt)) << LineOutput(door);
                    SendToLine(door, "k");
                } else {
                    EXPECT_TRUE(ReachLine(door, at, "You weren't on the list ")) << LineOutput(door);
                }
            });
        }
        // The threads use the doors by reference, so they must have ended before the doors are
        // waited for and destroyed.
        for (std::thread& session : sessions) session.join();
        for (size_t n = 0; n < doors.size(); ++n) {
            EXPECT_NE(WaitDoorExit(doors[n]), -1) << "node " << n + 1;
            EXPECT_FALSE(nodes[n]->Exists("Varnix.ERR")) << "node " << n + 1 << ": " << nodes[n]->Read("Varnix.ERR");
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedNames(shared.Read("NAMES.LST")), expected);
    EXPECT_FALSE(fs::exists(shared / "NAMES.LST.TMP"));
    // The lock file has to outlast the change. If it were deleted, a node still waiting on the old
    // file and another that creates a new one could both hold a lock at the same time.
    EXPECT_TRUE(fs::exists(shared / "NAMES.LST.LCK"));

    // Every change is in the shared activity log once, and every line is
    // whole: lines of different nodes never run into each other.
    std::vector<std::string> logged;
    std::string log = shared.Read("ACTIVITY.LOG");
    // The log is split at "\n", so a whole line still ends in "\r". As "." does not match "\r",
    // two lines joined without a "\n" between them fail the match too.
    static const std::regex Line("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d node 1 (.*)\r");
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = log.find('\n', at);
        // A last line without "\n" is still checked; at then becomes size + 1, which ends the
        // loop.
        if (end == std::string::npos) end = log.size();
        std::smatch parts;
        std::string line = log.substr(at, end - at);
        ASSERT_TRUE(std::regex_match(line, parts, Line)) << line;
        // rfind with position 0 can match nowhere but at the start, so this is a prefix test. It
        // leaves out log lines that are not about changes to the list.
        if (parts[1].str().rfind("moderator added ", 0) == 0 || parts[1].str().rfind("moderator removed ", 0) == 0)
            logged.push_back(parts[1]);
    }
    std::sort(logged.begin(), logged.end());
    std::sort(changes.begin(), changes.end());
    // Comparing sorted vectors rather than sets makes a change logged twice fail as well as one
    // that is missing.
    EXPECT_EQ(logged, changes);
}

TEST(ListNodes, AChangeWaitsQuietlyForAnotherNodesLock) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Bob Roe"});
    dir.WriteDorinfo("JANE", "DOE");
    // Taken before the door starts, so the door cannot get to the lock first.
    HeldLock other(dir / "NAMES.LST.LCK");
    DoorProcess door = StartDoor(dir.CallOptions());
    size_t at = 0;
    ASSERT_TRUE(ChooseWithName(door, at, "1", "ann lee"));
    ASSERT_TRUE(ReachLine(door, at, "ANN LEE\r\n\x1b[40m"));
    // Three seconds of the door's time, and the change has not been made.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // at stands just behind the last text matched, so equal sizes mean that nothing followed the
    // echoed name.
    EXPECT_EQ(LineOutput(door).size(), at) << "the waiting node sent something";
    EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Bob Roe"));
    other.Release();
    ASSERT_TRUE(ReachLine(door, at, "Ann Lee" + Added));
    ASSERT_TRUE(ReachLine(door, at, Selection));
    SendToLine(door, "E");
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Bob Roe") + ListRecord("Ann Lee"));
}

// Adding and removing report error 32 with different sections, 800 and 11500, so both paths are
// tried. "Bob Roe" is already listed, yet choice 1 must also end in the lock error and not in an
// answer about the name.
TEST(ListNodes, AChangeGivesUpAfterThirtySecondsWithASharingViolation) {
    struct Case {
        const char* choice;
        int section;
    } cases[] = {{"1", 800}, {"2", 11500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("choice ") + c.choice);
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({"Bob Roe", "Ann Lee"});
        dir.WriteDorinfo("JANE", "DOE");
        HeldLock other(dir / "NAMES.LST.LCK");
        DoorRunOptions options = dir.CallOptions();
        // At thirty times real speed the thirty seconds pass in about one.
        options.FakeTime = "+0 x30";
        DoorProcess door = StartDoor(options);
        size_t at = 0;
        ASSERT_TRUE(ChooseWithName(door, at, c.choice, "bob roe"));
        // The report is joined to the echo in one string, so output between the two, such as a
        // waiting message, fails the test.
        ASSERT_TRUE(ReachLine(door, at, "BOB ROE\r\n\x1b[40m" + ErrorReportBytes(32, c.section))) << LineOutput(door);
        EXPECT_NE(WaitDoorExit(door), -1);
        EXPECT_NE(dir.Read("Varnix.ERR").find("Varnix ERROR  32  AT LINE  " + std::to_string(c.section) + "  ON "),
                  std::string::npos);
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Bob Roe") + ListRecord("Ann Lee"));
        EXPECT_FALSE(dir.Exists("NAMES.LST.TMP"));
    }
}

TEST(ListNodes, AListTheDoorMayReadButNotWriteIsCheckedNormally) {
    const bool root = geteuid() == 0;
    const int nobody = 65534;
    struct Case {
        const char* mode;
        const char* first;
        const char* last;
        // Mode "1" refuses listed callers and mode "2" unlisted ones, so the four cases show that
        // the list was really read: a list taken for empty would give John the wrong answer in
        // both modes.
        bool refused;
    } cases[] = {{"1", "JOHN", "SMITH", true}, {"1", "GUEST", "CALLER", false}, {"2", "JOHN", "SMITH", false},
                 {"2", "GUEST", "CALLER", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode + " " + c.first);
        CallFixture dir;
        dir.WriteConfig("Jane Doe", c.mode);
        dir.WriteList({"Mary Major", "John Smith"});
        dir.WriteDorinfo(c.first, c.last);
        dir.WriteExitProgram();
        ASSERT_EQ(chmod((dir / "NAMES.LST").c_str(), 0444), 0);
        DoorRunOptions options = dir.CallOptions();
        // Sits outside the if so that the directory with the copied program still exists while the
        // door runs; it is destroyed after door.
        FixtureDir programs;
        if (root) {
            // The door runs as nobody, who may read the list but not write it
            // (root could write it whatever its mode), and may make files in
            // the door's directory.
            ASSERT_EQ(chmod(dir.Path.c_str(), 0777), 0);
            std::string why;
            options.Program = CopyRunnableBy(nobody, VARNIX_BINARY, programs.Path, why);
            // An empty path means the copy could not be made runnable for that user, with the
            // cause in why. The skip leaves the whole test, not just this case.
            if (options.Program.empty()) GTEST_SKIP() << "cannot run the door as nobody: " << why;
            options.Uid = nobody;
            options.LineOnStdio = true;  // opened before the door gives up root
        }
        DoorProcess door = StartDoor(options);
        size_t at = 0;
        if (c.refused) {
            ASSERT_TRUE(ReachLine(door, at, KeyPrompt)) << LineOutput(door) << DoorStderr(door);
            SendToLine(door, "k");
        } else {
            // This ending is shared by "You were on the list " and "You weren't on the list ", so
            // it fits John in mode "2" and the guest in mode "1".
            EXPECT_TRUE(ReachLine(door, at, "on the list ")) << LineOutput(door) << DoorStderr(door);
        }
        WaitDoorExit(door);
        EXPECT_EQ(dir.Exists("EXIT.RAN"), c.refused);
        EXPECT_FALSE(dir.Exists("Varnix.ERR")) << dir.Read("Varnix.ERR");
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Mary Major") + ListRecord("John Smith"));
    }
}

// Nobody opens the other end of the FIFO, so a plain blocking open for reading would hang the
// door. Reaching the error report proves that it did not wait.
TEST(ListNodes, AListThatIsNotAFileIsAnErrorAndNeverBlocks) {
    struct Case {
        const char* what;
        bool moderator;
        bool fifo;  // else a directory
        int error, section;
    } cases[] = {{"a FIFO for a caller", false, true, 75, 400},
                 {"a FIFO for the moderator", true, true, 75, 700},
                 {"a directory for a caller", false, false, 75, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallFixture dir;
        dir.WriteConfig();
        if (c.fifo)
            ASSERT_EQ(mkfifo((dir / "NAMES.LST").c_str(), 0666), 0);
        else
            fs::create_directory(dir / "NAMES.LST");
        if (c.moderator)
            dir.WriteDorinfo("JANE", "DOE");
        else
            dir.WriteDorinfo("JOHN", "SMITH");
        DoorProcess door = StartDoor(dir.CallOptions());
        size_t at = 0;
        const std::string first = c.moderator ? "Jane" : "John";
        // The moderator's menu fails at the count, before it is drawn.
        EXPECT_TRUE(ReachLine(door, at, IntroductionBytes("Jane Doe", first) + ErrorReportBytes(c.error, c.section)))
            << LineOutput(door);
        EXPECT_NE(WaitDoorExit(door), -1);
        EXPECT_NE(dir.Read("Varnix.ERR").find("Varnix ERROR  " + std::to_string(c.error)), std::string::npos);
    }
}

// Opening what stands there would go wrong in a different way for each case: a FIFO without a
// reader blocks the writer, a dangling link creates gone.txt, and a link to a file overwrites
// keep.txt. The removal must succeed and leave both targets alone.
TEST(ListNodes, ARemovalMakesItsTemporaryFileFreshWhateverStandsThere) {
    struct Case {
        const char* what;
        int (*make)(const std::string& dir);
    } cases[] = {
        {"a FIFO", [](const std::string& d) { return mkfifo((d + "/NAMES.LST.TMP").c_str(), 0666); }},
        {"a dangling link", [](const std::string& d) { return symlink("gone.txt", (d + "/NAMES.LST.TMP").c_str()); }},
        {"a link to a file", [](const std::string& d) { return symlink("keep.txt", (d + "/NAMES.LST.TMP").c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({"Bob Roe", "Ann Lee"});
        dir.WriteDorinfo("JANE", "DOE");
        dir.Write("keep.txt", "keep");
        ASSERT_EQ(c.make(dir.Path), 0);
        DoorProcess door = StartDoor(dir.CallOptions());
        size_t at = 0;
        ASSERT_TRUE(ChooseWithName(door, at, "2", "bob roe"));
        ASSERT_TRUE(ReachLine(door, at, "Bob Roe" + Removed)) << LineOutput(door);
        ASSERT_TRUE(ReachLine(door, at, Selection));
        SendToLine(door, "E");
        EXPECT_EQ(WaitDoorExit(door), 0);
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Ann Lee"));
        // symlink_status does not follow links, so a dangling link left behind is noticed; plain
        // exists would call it absent.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "NAMES.LST.TMP")));
        EXPECT_FALSE(dir.Exists("gone.txt"));
        EXPECT_EQ(dir.Read("keep.txt"), "keep");
    }
}

TEST(ListNodes, NamesCompareWithoutTrailingBlanksAndCutToARecord) {
    // A DORINFO caller without a last name is "Bob " with a blank at the end;
    // a name of 36 bytes is stored as its first 35.
    const std::string longLast = "Featherstonehaughwilliam";  // "Bartholomew " and this: 36 bytes
    // The second record is the 36-byte name without its final "m", while the caller still arrives
    // with the full name.
    struct Case {
        const char *first, *last, *greeted;
        std::string record;
    } callers[] = {{"BOB", "", "Bob", "Bob"},
                   {"BARTHOLOMEW", longLast.c_str(), "Bartholomew", ("Bartholomew " + longLast).substr(0, 35)}};
    for (const Case& c : callers) {
        // Both modes are run because a name that failed to match would be let in by mode "1" and
        // refused by mode "2", the reverse of what is expected here.
        for (const char* mode : {"1", "2"}) {
            SCOPED_TRACE(std::string(c.greeted) + " mode " + mode);
            CallFixture dir;
            dir.WriteConfig("Jane Doe", mode);
            dir.WriteList({"Mary Major", c.record});
            dir.WriteDorinfo(c.first, c.last);
            dir.WriteExitProgram();
            DoorProcess door = StartDoor(dir.CallOptions());
            size_t at = 0;
            bool refused = std::string(mode) == "1";
            if (refused) {
                ASSERT_TRUE(ReachLine(door, at, "Sorry " + std::string(c.greeted) + ", you may NOT")) << LineOutput(door);
                ASSERT_TRUE(ReachLine(door, at, KeyPrompt));
                SendToLine(door, "k");
            } else {
                EXPECT_TRUE(ReachLine(door, at, "You were on the list " + std::string(c.greeted) + ", enjoy the game."))
                    << LineOutput(door);
            }
            WaitDoorExit(door);
            EXPECT_EQ(dir.Exists("EXIT.RAN"), refused);
        }
    }
}

TEST(ListNodes, ASymlinkedListIsChangedWhereItPointsAndStaysALink) {
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Bob Roe", "Mary Major"}, "shared/real.lst");
    // The target is relative, so it is resolved from the directory of the link and not from the
    // one the test runs in.
    ASSERT_EQ(symlink("shared/real.lst", (dir / "NAMES.LST").c_str()), 0);
    dir.WriteDorinfo("JANE", "DOE");
    DoorProcess door = StartDoor(dir.CallOptions());
    size_t at = 0;
    ASSERT_TRUE(ChooseWithName(door, at, "1", "ann lee"));
    ASSERT_TRUE(ReachLine(door, at, "Ann Lee" + Added));
    ASSERT_TRUE(ChooseWithName(door, at, "2", "bob roe"));
    ASSERT_TRUE(ReachLine(door, at, "Bob Roe" + Removed));
    ASSERT_TRUE(ReachLine(door, at, Selection));
    SendToLine(door, "E");
    EXPECT_EQ(WaitDoorExit(door), 0);
    // Renaming a temporary file over NAMES.LST itself would put a plain file in place of the link
    // and leave the shared list unchanged.
    EXPECT_TRUE(fs::is_symlink(dir / "NAMES.LST"));
    EXPECT_EQ(dir.Read("shared/real.lst"), ListRecord("Mary Major") + ListRecord("Ann Lee"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "NAMES.LST.TMP")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "shared/real.lst.TMP")));
    // The lock lies beside the real file, so nodes that reach one list through different links
    // still meet at the same lock.
    EXPECT_TRUE(fs::exists(dir / "shared/real.lst.LCK"));
}

}  // namespace varnix
