// varnix --check through the real binary: a table of broken door
// directories, each of which the check names by its fault and file (exit
// status 2), a whole one that it passes (0), and that the check opens no
// line and writes no file, whatever it finds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "tests/support/call_fixture.h"
#include "tests/support/door_process.h"

namespace varnix {

namespace {

// What one finished run leaves for the tests to judge. ExitCode starts at -1, which is neither the
// 0 of a pass nor the 2 of a fault, so an unfilled result matches no expected status.
struct CheckRun {
    int ExitCode = -1;
    std::string Stdout;
    std::string Stderr;
    std::string Line;
};

// Runs the binary with --check in the fixture's directory and returns once it has ended. It builds
// on the fixture's own CallOptions, so a check starts from the same settings as a call, and env is
// added after the settings already there.
CheckRun RunCheck(const CallFixture& dir, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env = {}) {
    DoorRunOptions options = dir.CallOptions();
    options.Args = {"--check"};
    // The case's arguments follow --check: DoorArgs gives the command line --check VARNIX1.CFG
    // /DORINFO1.DEF.
    options.Args.insert(options.Args.end(), args.begin(), args.end());
    options.CaptureStdout = true;
    options.Env.insert(options.Env.end(), env.begin(), env.end());
    for (const auto& setting : env)
        if (setting.first == "VARNIX_COM1") options.NameTheLine = false;  // the case's line, not the test's
    DoorProcess door = StartDoor(options);
    CheckRun run;
    // The wait comes before the three reads below, so that they collect the output of a door that
    // has ended and not of one still writing.
    run.ExitCode = WaitDoorExit(door);
    run.Stdout = DoorStdout(door);
    run.Stderr = DoorStderr(door);
    run.Line = LineOutput(door);
    return run;
}

/// Every file under dir with its size and modification time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    // Keyed by path, so a file that appears or vanishes makes two snapshots differ just as a
    // changed one does.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        struct stat st {};
        // lstat measures a symbolic link itself and not its target, so a link put in place of a
        // file shows up as well.
        lstat(entry.path().c_str(), &st);
        files[entry.path().string()] = std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                                       std::to_string(st.st_mtim.tv_nsec);
    }
    return files;
}

// The sound starting point of each test here: a configuration, a list of one name, a drop file for
// JOHN SMITH and an exit program. Tests damage it afterwards, so a fault they see comes from their
// own change.
void WholeDoorDirectory(CallFixture& dir) {
    dir.WriteConfig();
    dir.WriteList({"Mary Major"});
    dir.WriteDorinfo("JOHN", "SMITH");
    dir.WriteExitProgram();
}

struct BrokenCase {
    const char* Name;
    // Called after WholeDoorDirectory has laid out the files; it does nothing where the fault lies
    // in Args or Env.
    std::function<void(CallFixture&)> Break;
    std::vector<std::string> Args;  ///< after --check
    std::string Finding;            ///< the start of the error line
    // Empty by default, so that only the rows whose fault is a setting need to give it.
    std::vector<std::pair<std::string, std::string>> Env = {};
};

// The "/" marks the second argument as the drop file and is not part of its path: the file meant
// is DORINFO1.DEF in the door's directory.
const std::vector<std::string> DoorArgs = {"VARNIX1.CFG", "/DORINFO1.DEF"};

}  // namespace

TEST(SetUpCheck, AWholeDoorDirectoryPasses) {
    CallFixture dir;
    WholeDoorDirectory(dir);
    CheckRun run = RunCheck(dir, DoorArgs);
    EXPECT_EQ(run.ExitCode, 0) << run.Stdout;
    // Looks for the error prefix anywhere in the output, so a status of 0 cannot hide a reported
    // fault.
    EXPECT_EQ(run.Stdout.find("error: "), std::string::npos) << run.Stdout;
    EXPECT_NE(run.Stdout.find("ok: VARNIX1.CFG: moderator Jane Doe, list NAMES.LST, a deny list\n"), std::string::npos)
        << run.Stdout;
    EXPECT_NE(run.Stdout.find("ok: DORINFO1.DEF: caller JOHN SMITH, node 1"), std::string::npos) << run.Stdout;
    EXPECT_NE(run.Stdout.find("varnix --check: a call would work\n"), std::string::npos) << run.Stdout;
    EXPECT_EQ(run.Line, "") << "the check used the caller's line";
}

TEST(SetUpCheck, EachBrokenDirectoryIsNamedByItsFault) {
    // Each Finding goes only as far as the row needs: "error: NAMES.LST: " ties down the file and
    // leaves the reason open, while the mode line's row fixes the whole advice.
    const BrokenCase cases[] = {
        {"a mode line that says deny", [](CallFixture& d) { d.WriteConfig("Jane Doe", "deny"); }, DoorArgs,
         "error: VARNIX1.CFG: line 4 (the list mode) is \"deny\": a call ends in error 90; write 1"},
        {"no configuration", [](CallFixture& d) { std::filesystem::remove(d / "VARNIX1.CFG"); }, DoorArgs,
         "error: VARNIX1.CFG: cannot open VARNIX1.CFG: no such file (error 53): make the file"},
        {"a configuration typed in lower case", [](CallFixture& d) { std::filesystem::remove(d / "VARNIX1.CFG"); },
         {"varnix1.cfg", "/DORINFO1.DEF"}, "error: varnix1.cfg: cannot open varnix1.cfg: no such file (error 53)"},
        {"a configuration of two lines", [](CallFixture& d) { d.Write("VARNIX1.CFG", "Jane Doe\r\nNAMES.LST\r\n"); },
         DoorArgs, "error: VARNIX1.CFG: input past end: VARNIX1.CFG has 2 lines (error 62): it needs four lines"},
        {"a list that is a directory",
         [](CallFixture& d) {
             // The regular file has to go first, because a directory cannot be made under a name
             // that is taken.
             std::filesystem::remove(d / "NAMES.LST");
             std::filesystem::create_directory(d / "NAMES.LST");
         },
         DoorArgs, "error: NAMES.LST: "},
        {"notes beside the list that are damaged", [](CallFixture& d) { d.Write("NAMES.LST.notes", "what is this\n"); },
         DoorArgs, "error: NAMES.LST: "},
        {"no exit program", [](CallFixture& d) { std::filesystem::remove(d / "ZEDODEZO.EXE"); }, DoorArgs,
         "error: ZEDODEZO.EXE: the exit program a refused caller is sent to: "},
        {"an exit program nobody may run", [](CallFixture& d) { chmod((d / "ZEDODEZO.EXE").c_str(), 0644); }, DoorArgs,
         "error: ZEDODEZO.EXE: this user may not run the exit program"},
        {"another exit program that is missing", [](CallFixture&) {}, DoorArgs, "error: GONE.EXE: the exit program",
         {{"VARNIX_EXIT_PROGRAM", "GONE.EXE"}}},
        {"no drop file", [](CallFixture& d) { std::filesystem::remove(d / "DORINFO1.DEF"); }, DoorArgs,
         "error: DORINFO1.DEF: not found, or no drop file of a kind the door reads"},
        {"a drop file's absolute path after one \"/\"", [](CallFixture&) {}, {"VARNIX1.CFG", "/tmp/NO/DORINFO1.DEF"},
         "error: tmp/NO/DORINFO1.DEF: not found, or no drop file of a kind the door reads (see varnix --help); "
         "\"/tmp/NO/DORINFO1.DEF\" names tmp/NO/DORINFO1.DEF in the door's directory"},
        {"no \"/\" before the drop file", [](CallFixture&) {}, {"VARNIX1.CFG", "DORINFO1.DEF"},
         "error: (command line): no \"/\" before the drop file: a call shows the usage text"},
        {"a line that is not there", [](CallFixture&) {}, DoorArgs,
         "error: /dev/varnix-no-such-line: port 1's line is /dev/varnix-no-such-line: not there",
         {{"VARNIX_COM1", "/dev/varnix-no-such-line"}}},
        {"a line that is a directory", [](CallFixture&) {}, DoorArgs, "error: /tmp: port 1's line is /tmp: a file, no line",
         {{"VARNIX_COM1", "/tmp"}}},
    };
    for (const BrokenCase& c : cases) {
        // A new fixture for each row keeps one row's damage out of the next.
        CallFixture dir;
        WholeDoorDirectory(dir);
        c.Break(dir);
        CheckRun run = RunCheck(dir, c.Args, c.Env);
        EXPECT_EQ(run.ExitCode, 2) << c.Name << "\n" << run.Stdout;
        // Searched for anywhere in the output, since a check may report sound files before it
        // comes to the fault.
        EXPECT_NE(run.Stdout.find(c.Finding), std::string::npos) << c.Name << "\n" << run.Stdout;
        EXPECT_NE(run.Stdout.find("varnix --check: a call would not work"), std::string::npos) << c.Name;
        EXPECT_EQ(run.Line, "") << c.Name << ": the check used the caller's line";
    }
}

TEST(SetUpCheck, AMonitorDirectoryOthersMayWriteIsAWarningOnly) {
    CallFixture dir;
    WholeDoorDirectory(dir);
    std::filesystem::create_directory(dir / "monitor");
    // Set by chmod after the directory is made, because the umask would cut the write bits for
    // others from the mode at creation.
    chmod((dir / "monitor").c_str(), 0777);
    CheckRun run = RunCheck(dir, DoorArgs, {{"VARNIX_MONITOR", dir / "monitor"}});
    EXPECT_EQ(run.ExitCode, 0) << run.Stdout;
    EXPECT_NE(run.Stdout.find("warning: " + (dir / "monitor") + ": a call goes on without monitors: "),
              std::string::npos)
        << run.Stdout;
}

TEST(SetUpCheck, WritesNoFileAndChangesNoneWhateverItFinds) {
    // A whole directory, one with a missing list and notes, and one whose
    // every file is missing: nothing appears, nothing changes.
    const std::function<void(CallFixture&)> layouts[] = {
        [](CallFixture&) {},
        [](CallFixture& d) { std::filesystem::remove(d / "NAMES.LST"); },
        [](CallFixture& d) {
            for (const char* name : {"VARNIX1.CFG", "NAMES.LST", "DORINFO1.DEF", "ZEDODEZO.EXE"})
                std::filesystem::remove(d / name);
        },
    };
    for (const auto& layout : layouts) {
        CallFixture dir;
        WholeDoorDirectory(dir);
        layout(dir);
        // Made before the first snapshot, so that the directory itself does not count as something
        // the check wrote.
        std::filesystem::create_directory(dir / "monitor");
        std::map<std::string, std::string> before = Snapshot(dir.Path);
        CheckRun run = RunCheck(dir, DoorArgs, {{"VARNIX_MONITOR", dir / "monitor"}});
        // Both statuses are accepted because the layouts run from whole to empty; what is tested
        // is the comparison of the snapshots below.
        EXPECT_TRUE(run.ExitCode == 0 || run.ExitCode == 2) << run.Stdout;
        EXPECT_EQ(Snapshot(dir.Path), before) << run.Stdout;
        EXPECT_EQ(run.Line, "");
    }
}

TEST(SetUpCheck, ChecksTheRightsOfTheUserWhoRunsIt) {
    // As nobody, in a door directory of root's that nobody may read but not
    // write: the list checks callers, but the moderator's changes would fail
    // there, and the logs cannot be written.
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the check as the user nobody";
    const uid_t nobody = 65534;
    CallFixture dir;
    WholeDoorDirectory(dir);
    ASSERT_EQ(chmod(dir.Path.c_str(), 0755), 0);
    // The copied program gets a directory of its own, outside the door directory under check.
    FixtureDir programs;
    std::string why;
    // The options are built here and not through RunCheck, which has no parameter for the user or
    // the program.
    DoorRunOptions options = dir.CallOptions();
    options.Program = CopyRunnableBy(nobody, VARNIX_BINARY, programs.Path, why);
    if (options.Program.empty()) GTEST_SKIP() << "cannot run the door as nobody: " << why;
    options.Uid = nobody;
    options.NameTheLine = false;
    options.CaptureStdout = true;
    options.Args = {"--check", "VARNIX1.CFG", "/DORINFO1.DEF"};
    DoorProcess door = StartDoor(options);
    EXPECT_EQ(WaitDoorExit(door), 2) << DoorStdout(door) << DoorStderr(door);
    std::string out = DoorStdout(door);
    // The one name is Mary Major from WholeDoorDirectory: the list is reported as readable
    // although the same run ends in 2.
    EXPECT_NE(out.find("ok: NAMES.LST: 1 names"), std::string::npos) << out;
    EXPECT_NE(out.find("error: " + dir.Path + ": this user may not make files in the list's directory"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("warning: Varnix.LOG: this user may not write it"), std::string::npos) << out;
}

}  // namespace varnix
