// The files around the name list, through real calls of build/varnix: two
// lists in one directory changed at the same time, a configuration whose list
// path carries blanks or leads nowhere, a lock file that is a symbolic link,
// a file size limit under an add and under the logs, and the activity log in
// UTF-8 whatever bytes a caller's name holds.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "door/exit_status.h"
#include "tests/support/call_fixture.h"

namespace varnix {

namespace {

namespace fs = std::filesystem;

const std::string Removed = " has been removed for the list.\r\n";
const std::string KeyPrompt = "Press a key to continue\r\n";

/// The names in directory whose last four bytes are ".TMP" in any case.
std::vector<std::string> TemporaryFilesIn(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".TMP") == 0) names.push_back(name);
    }
    closedir(dir);
    return names;
}

/// Waits (up to 20 s) until a temporary file stands in directory.
bool TemporaryFileAppears(const std::string& directory) {
    for (int i = 0; i < 20000; ++i) {
        if (!TemporaryFilesIn(directory).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

/// Whether bytes are well-formed UTF-8 holding no C1 control (U+0080 to U+009F).
bool Utf8WithoutC1(const std::string& bytes, std::string& why) {
    for (size_t i = 0; i < bytes.size();) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > bytes.size()) {
            why = "byte " + std::to_string(b) + " at " + std::to_string(i) + " starts no UTF-8 sequence";
            return false;
        }
        uint32_t code = length == 1 ? b : b & (0x7f >> length);
        for (size_t k = 1; k < length; ++k) {
            unsigned char c = static_cast<unsigned char>(bytes[i + k]);
            if ((c >> 6) != 2) {
                why = "a broken UTF-8 sequence at " + std::to_string(i);
                return false;
            }
            code = (code << 6) | (c & 0x3f);
        }
        if (code >= 0x80 && code <= 0x9f) {
            why = "a C1 control at " + std::to_string(i);
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

TEST(ListFiles, TwoListsInOneDirectoryChangedAtOnceKeepTheirOwnRecords) {
    // Node 1 is stopped in the middle of its removal, its temporary file
    // written; node 2 removes a name from the other list meanwhile; then node
    // 1 goes on. Each list must lose exactly its own name.
    struct Case {
        const char* What;
        // Lays out node n's configuration; gives the path of its list's file in shared.
        std::function<std::string(CallFixture& node, const FixtureDir& shared, int n)> SetUp;
    } cases[] = {
        {"two lists in one directory",
         [](CallFixture& node, const FixtureDir& shared, int n) {
             std::string list = shared / ("NAMES" + std::to_string(n) + ".LST");
             node.WriteConfig("Jane Doe", "1", list);
             return list;
         }},
        {"each node's list a link into one shared directory",
         [](CallFixture& node, const FixtureDir& shared, int n) {
             std::string list = shared / (n == 1 ? "one.lst" : "two.lst");
             EXPECT_EQ(symlink(list.c_str(), (node / "NAMES.LST").c_str()), 0);
             node.WriteConfig("Jane Doe", "1", "NAMES.LST");
             return list;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FixtureDir shared;
        CallFixture node1, node2;
        std::string list1 = c.SetUp(node1, shared, 1), list2 = c.SetUp(node2, shared, 2);
        const std::string first = ListRecord("Bob Roe") + ListRecord("Ann Lee");
        const std::string second = ListRecord("Mary Major") + ListRecord("Tom Poe") + ListRecord("Sue Kim");
        shared.Write(fs::path(list1).filename(), first);
        shared.Write(fs::path(list2).filename(), second);
        node1.WriteDorinfo("JANE", "DOE");
        node2.WriteDorinfo("JANE", "DOE");
        DoorProcess door1 = StartDoor(node1.CallOptions());
        DoorProcess door2 = StartDoor(node2.CallOptions());
        size_t at1 = 0, at2 = 0;
        ASSERT_TRUE(ChooseWithName(door1, at1, "2", "bob roe"));
        ASSERT_TRUE(TemporaryFileAppears(shared.Path)) << LineOutput(door1);
        ASSERT_EQ(kill(door1.Pid, SIGSTOP), 0);
        ASSERT_TRUE(ChooseWithName(door2, at2, "2", "tom poe"));
        EXPECT_TRUE(ReachLine(door2, at2, "Tom Poe" + Removed)) << LineOutput(door2);
        ASSERT_EQ(kill(door1.Pid, SIGCONT), 0);
        EXPECT_TRUE(ReachLine(door1, at1, "Bob Roe" + Removed)) << LineOutput(door1);
        for (DoorProcess* door : {&door1, &door2}) {
            size_t at = door == &door1 ? at1 : at2;
            if (ReachLine(*door, at, MenuSelectionBytes)) SendToLine(*door, "E");
            EXPECT_EQ(WaitDoorExit(*door), 0);
        }
        EXPECT_EQ(shared.Read(fs::path(list1).filename()), ListRecord("Ann Lee"));
        EXPECT_EQ(shared.Read(fs::path(list2).filename()), ListRecord("Mary Major") + ListRecord("Sue Kim"));
        EXPECT_FALSE(node1.Exists("Varnix.ERR")) << node1.Read("Varnix.ERR");
        EXPECT_FALSE(node2.Exists("Varnix.ERR")) << node2.Read("Varnix.ERR");
        EXPECT_EQ(TemporaryFilesIn(shared.Path), std::vector<std::string>{});
    }
}

TEST(ListFiles, ARemovalLeavesATemporaryFileOfAnotherNameAlone) {
    // VARNIX.TMP may be another door's removal in progress (an older door
    // shares the directory): never this list's.
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Bob Roe", "Ann Lee"});
    dir.WriteDorinfo("JANE", "DOE");
    dir.Write("VARNIX.TMP", ListRecord("Written By Another"));
    DoorProcess door = StartDoor(dir.CallOptions());
    size_t at = 0;
    ASSERT_TRUE(ChooseWithName(door, at, "2", "bob roe"));
    ASSERT_TRUE(ReachLine(door, at, "Bob Roe" + Removed)) << LineOutput(door);
    ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes));
    SendToLine(door, "E");
    EXPECT_EQ(WaitDoorExit(door), 0);
    EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Ann Lee"));
    EXPECT_EQ(dir.Read("VARNIX.TMP"), ListRecord("Written By Another"));
}

TEST(ListFiles, AListPathThatLeadsNowhereNeverEmptiesADenyList) {
    // John Smith is on the deny list in NAMES.LST (unless a case moves it).
    enum Outcome { Refused, Admitted, Menu, Failure };
    struct Case {
        const char* What;
        std::string Config;  // the configuration's bytes
        std::function<void(CallFixture&)> Lay;  // after the list, the drop file and the exit program
        Outcome Expected;
        int Error, Section;  // for a Failure
        bool SaysListMissing;  // Varnix.LOG names the list as not there
    } cases[] = {
        {"a blank after the path", "Jane Doe\r\nNAMES.LST \r\n\r\n1\r\n", nullptr, Refused, 0, 0, false},
        {"a TAB after the path", "Jane Doe\r\nNAMES.LST\t\r\n\r\n1\r\n", nullptr, Refused, 0, 0, false},
        {"a blank before the path", "Jane Doe\r\n NAMES.LST\r\n\r\n1\r\n", nullptr, Refused, 0, 0, false},
        {"CR CR LF line ends", "Jane Doe\r\r\nNAMES.LST\r\r\n\r\r\n1\r\r\n", nullptr, Refused, 0, 0, false},
        {"a TAB before the mode", "Jane Doe\r\nNAMES.LST\r\n\r\n\t1\r\n", nullptr, Refused, 0, 0, false},
        {"the list a link that leads nowhere", "Jane Doe\r\nNAMES.LST\r\n\r\n1\r\n",
         [](CallFixture& d) {
             fs::rename(d / "NAMES.LST", d / "kept.lst");
             fs::create_symlink("share/NAMES.LST", d / "NAMES.LST");
         },
         Failure, 53, 400, false},
        {"the list's directory a link that leads nowhere", "Jane Doe\r\nshare\\NAMES.LST\r\n\r\n1\r\n",
         [](CallFixture& d) { fs::create_symlink("/nonexistent/varnix-share", d / "share"); }, Failure, 76, 400,
         false},
        {"the list's directory missing", "Jane Doe\r\nGONE\\NAMES.LST\r\n\r\n1\r\n", nullptr, Failure, 76, 400,
         false},
        {"no list in a directory that is there", "Jane Doe\r\nOTHER.LST\r\n\r\n1\r\n", nullptr, Admitted, 0, 0,
         true},
        // An empty directory may be a share that is not mounted, or just a
        // directory: no test tells them apart, so the list is empty, and said so.
        {"no list in an empty directory", "Jane Doe\r\nmnt\\NAMES.LST\r\n\r\n1\r\n",
         [](CallFixture& d) { fs::create_directory(d / "mnt"); }, Admitted, 0, 0, true},
        {"the moderator's name with a TAB and CR after it", "Jane Doe\t\r\r\nNAMES.LST\r\n\r\n1\r\n",
         [](CallFixture& d) { d.WriteDorinfo("JANE", "DOE"); }, Menu, 0, 0, false},
        {"a moderator of one name from a DORINFO without a last name", "Bob\r\nNAMES.LST\r\n\r\n1\r\n",
         [](CallFixture& d) { d.WriteDorinfo("BOB", ""); }, Menu, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteRefusedCaller();
        dir.Write("VARNIX1.CFG", c.Config);
        if (c.Lay) c.Lay(dir);
        DoorProcess door = StartDoor(dir.CallOptions());
        size_t at = 0;
        switch (c.Expected) {
        case Refused:
            ASSERT_TRUE(ReachLine(door, at, "Sorry John, you may NOT access this door.")) << LineOutput(door);
            ASSERT_TRUE(ReachLine(door, at, KeyPrompt));
            SendToLine(door, "k");
            break;
        case Admitted:
            EXPECT_TRUE(ReachLine(door, at, "You weren't on the list John, enjoy the game.")) << LineOutput(door);
            break;
        case Menu:
            ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes)) << LineOutput(door);
            SendToLine(door, "E");
            break;
        case Failure:
            EXPECT_TRUE(ReachLine(door, at, ErrorReportBytes(c.Error, c.Section))) << LineOutput(door);
            break;
        }
        int status = WaitDoorExit(door);
        // The error log's line is written after the report on the line: read once the door has ended.
        if (c.Expected == Failure) {
            EXPECT_NE(dir.Read("Varnix.ERR").find("Varnix ERROR  " + std::to_string(c.Error) + "  AT LINE  " +
                                                  std::to_string(c.Section) + "  ON "),
                      std::string::npos)
                << dir.Read("Varnix.ERR");
        }
        EXPECT_EQ(LineOutput(door).find("enjoy the game") != std::string::npos, c.Expected == Admitted);
        // Refused or failed: the exit program ran (its own status, 0, is the BBS's).
        EXPECT_EQ(dir.Exists("EXIT.RAN"), c.Expected == Refused || c.Expected == Failure);
        EXPECT_EQ(status, 0);
        const std::string log = dir.Read("Varnix.LOG");
        EXPECT_EQ(log.find(" does not exist: nobody is on it") != std::string::npos, c.SaysListMissing) << log;
    }
}

TEST(ListFiles, AnAbsentListIsNamedInTheActivityLogOnEveryCheck) {
    CallFixture dir;
    dir.WriteConfig("Jane Doe", "1", "NAMES.LST");
    dir.WriteDorinfo("JOHN", "SMITH");
    for (int call = 1; call <= 2; ++call) {
        DoorProcess door = StartDoor(dir.CallOptions());
        EXPECT_TRUE(WaitForLine(door, "You weren't on the list John")) << LineOutput(door);
        EXPECT_EQ(WaitDoorExit(door), 0);
    }
    const std::string log = dir.Read("Varnix.LOG");
    const std::string line = " list NAMES.LST does not exist: nobody is on it\r\n";
    size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(line, first + 1), std::string::npos) << log;
}

TEST(ListFiles, ALockFileThatIsASymbolicLinkIsRefusedNeverFollowed) {
    struct Case {
        const char* What;
        const char* Choice;
        int Section;
    } cases[] = {{"an add", "1", 800}, {"a removal", "2", 11500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({"Bob Roe"});
        dir.WriteDorinfo("JANE", "DOE");
        dir.Write("victim/keep.txt", "the sysop's");
        fs::create_symlink(dir / "victim/created.txt", dir / "NAMES.LST.LCK");
        DoorProcess door = StartDoor(dir.CallOptions());
        size_t at = 0;
        ASSERT_TRUE(ChooseWithName(door, at, c.Choice, "bob roe"));
        EXPECT_TRUE(ReachLine(door, at, ErrorReportBytes(75, c.Section))) << LineOutput(door);
        EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
        EXPECT_FALSE(fs::exists(dir / "victim/created.txt"));
        EXPECT_TRUE(fs::is_symlink(dir / "NAMES.LST.LCK"));
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Bob Roe"));
        EXPECT_NE(dir.Read("Varnix.LOG").find("a symbolic link, not followed"), std::string::npos)
            << dir.Read("Varnix.LOG");
    }
}

TEST(ListFiles, AChangeInADirectoryTheDoorMayNotWriteNamesTheFileInTheActivityLog) {
    const bool root = geteuid() == 0;
    const int nobody = 65534;
    struct Case {
        const char* what;
        const char* choice;
        bool lockThere;  // the lock file stands, writable by all
        int listMode;
        int section;
        const char* file;  // the file the log line names
        const char* verb;  // what the door could not do with it
    } cases[] = {{"an add, the list read only", "1", false, 0444, 800, "NAMES.LST", "open"},
                 {"an add, no lock file", "1", false, 0666, 800, "NAMES.LST.LCK", "open"},
                 {"a removal, no lock file", "2", false, 0666, 11500, "NAMES.LST.LCK", "open"},
                 {"an add, the record beside the list", "1", true, 0666, 800, "NAMES.LST.db", "make"},
                 {"a removal, the record beside the list", "2", true, 0666, 11500, "NAMES.LST.db", "make"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({"Bob Roe"});
        dir.WriteDorinfo("JANE", "DOE");
        for (const char* name : {"NAMES.LST", "Varnix.LOG", "Varnix.ERR"}) {
            if (!dir.Exists(name)) dir.Write(name, "");
            ASSERT_EQ(chmod((dir / name).c_str(), 0666), 0);
        }
        ASSERT_EQ(chmod((dir / "NAMES.LST").c_str(), mode_t(c.listMode)), 0);
        if (c.lockThere) {
            dir.Write("NAMES.LST.LCK", "");
            ASSERT_EQ(chmod((dir / "NAMES.LST.LCK").c_str(), 0666), 0);
        }
        DoorRunOptions options = dir.CallOptions();
        FixtureDir programs;
        if (root) {
            // Root may write any directory: the door runs as nobody.
            std::string why;
            options.Program = CopyRunnableBy(nobody, VARNIX_BINARY, programs.Path, why);
            if (options.Program.empty()) GTEST_SKIP() << "cannot run the door as nobody: " << why;
            options.Uid = nobody;
            options.LineOnStdio = true;  // opened before the door gives up root
        }
        ASSERT_EQ(chmod(dir.Path.c_str(), 0555), 0);
        DoorProcess door = StartDoor(options);
        size_t at = 0;
        if (c.listMode == 0444) {
            // The add opens the list for writing before it asks for the name.
            ASSERT_TRUE(ReachLine(door, at, MenuSelectionBytes)) << LineOutput(door) << DoorStderr(door);
            SendToLine(door, c.choice);
        } else {
            ASSERT_TRUE(ChooseWithName(door, at, c.choice, c.choice[0] == '1' ? "ann lee" : "bob roe"))
                << LineOutput(door) << DoorStderr(door);
        }
        EXPECT_TRUE(ReachLine(door, at, ErrorReportBytes(75, c.section))) << LineOutput(door);
        EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
        ASSERT_EQ(chmod(dir.Path.c_str(), 0755), 0);
        const std::string log = dir.Read("Varnix.LOG");
        // The file as the door names it: the configuration's list is NAMES.LST in the door's directory.
        const std::string line = " error 75 in section " + std::to_string(c.section) + ": cannot " + c.verb + " " +
                                 c.file + ": permission denied\r\n";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(dir.Read("NAMES.LST"), ListRecord("Bob Roe"));
    }
}

TEST(ListFiles, AFileSizeLimitFailsTheWriteInsteadOfKillingTheDoor) {
    // Under RLIMIT_FSIZE a write past the limit fails (EFBIG) rather than
    // ending the door with SIGXFSZ: the add is rolled back and reported, and
    // a log at its limit never stops a call.
    std::string hundred;
    for (int i = 1; i <= 100; ++i) hundred += ListRecord("Caller " + std::to_string(i));
    const long long limit = (long long)hundred.size() + 20;  // room for 20 bytes of a record

    {
        SCOPED_TRACE("an add that does not fit");
        CallFixture dir;
        dir.WriteConfig();
        dir.Write("NAMES.LST", hundred);
        dir.WriteDorinfo("JANE", "DOE");
        DoorRunOptions options = dir.CallOptions();
        options.FileSizeLimit = limit;
        DoorProcess door = StartDoor(options);
        size_t at = 0;
        ASSERT_TRUE(ChooseWithName(door, at, "1", "ann lee"));
        EXPECT_TRUE(ReachLine(door, at, ErrorReportBytes(61, 800))) << LineOutput(door);
        EXPECT_EQ(WaitDoorExit(door), NotAdmittedExit);
        EXPECT_EQ(dir.Read("NAMES.LST"), hundred);  // no fragment that reads as a record
        EXPECT_NE(dir.Read("Varnix.ERR").find("Varnix ERROR  61  AT LINE  800  ON "), std::string::npos);
    }
    {
        SCOPED_TRACE("an activity log at the limit");
        CallFixture dir;
        dir.WriteRefusedCaller();
        const std::string full(size_t(limit), 'x');
        dir.Write("Varnix.LOG", full);
        DoorRunOptions options = dir.CallOptions();
        options.FileSizeLimit = limit;
        DoorProcess door = StartDoor(options);
        ASSERT_TRUE(WaitForLine(door, KeyPrompt)) << LineOutput(door);
        SendToLine(door, "k");
        EXPECT_EQ(WaitDoorExit(door), 0);
        EXPECT_TRUE(dir.Exists("EXIT.RAN"));
        EXPECT_EQ(dir.Read("Varnix.LOG"), full);
        EXPECT_FALSE(dir.Exists("Varnix.ERR"));
    }
}

TEST(ListFiles, TheActivityLogIsUtf8WithCp437NamesConverted) {
    struct Case {
        const char* What;
        std::string First, Last;
        std::string Logged;  // the name as the log must show it
    } cases[] = {
        {"letters of CP437", "J\x8eRG", "M\x94LLER", "J\xc3\x84rg M\xc3\xb6ller"},
        {"8-bit CSI and OSC", "EVIL\x9b" "2J", "\x9d" "0;X\x9c", "Evil\xc2\xa2" "2j \xc2\xa5" "0;x\xc2\xa3"},
        {"control bytes", "BAD\x1b[2J", "\x07ONE", "Bad?[2j ?one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CallFixture dir;
        dir.WriteConfig();
        dir.WriteList({});
        dir.WriteDorinfo(c.First, c.Last);
        DoorProcess door = StartDoor(dir.CallOptions());
        EXPECT_TRUE(WaitForLine(door, "You weren't on the list ")) << LineOutput(door);
        EXPECT_EQ(WaitDoorExit(door), 0);
        const std::string log = dir.Read("Varnix.LOG");
        std::string why;
        EXPECT_TRUE(Utf8WithoutC1(log, why)) << why << ": " << testing::PrintToString(log);
        EXPECT_NE(log.find("caller " + c.Logged + " admitted by the deny list\r\n"), std::string::npos)
            << testing::PrintToString(log);
    }
}

}  // namespace varnix
