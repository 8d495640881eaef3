// --help and --version through the real binary: the text on standard output,
// exit status 0 and nothing opened (no line, no file in the door's
// directory); any other command line stays a door run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/door_process.h"
#include "tests/support/fixture_dir.h"

namespace varnix {

namespace {

// Holds copies of all that a run left, because the directory and the process are gone when
// RunWithArgs returns. ExitCode starts at -1, which no case expects.
struct InfoRun {
    int ExitCode = -1;
    std::string Stdout;
    std::string Line;
    std::vector<std::string> FilesLeft;
};

// Runs the door in an empty directory, so every name in FilesLeft is a file the door itself
// created.
InfoRun RunWithArgs(const std::vector<std::string>& args) {
    FixtureDir dir;
    DoorRunOptions options;
    options.Args = args;
    options.WorkDir = dir.Path;
    // Keeps standard output apart from the caller's line, so a test can tell which of the two was
    // written to.
    options.CaptureStdout = true;
    DoorProcess door = StartDoor(options);
    InfoRun run;
    // The wait comes first: only after the exit are both outputs complete and the directory final.
    run.ExitCode = WaitDoorExit(door);
    run.Stdout = DoorStdout(door);
    run.Line = LineOutput(door);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path))
        run.FilesLeft.push_back(entry.path().filename().string());
    return run;
}

}  // namespace

TEST(ProgramInfo, HelpAndVersionPrintAndExitZeroWithoutOpeningAnything) {
    const struct {
        std::string Argument;
        // Only the beginning is compared, as the help goes on after its usage line.
        std::string Start;
    } cases[] = {
        {"--help", "Usage: varnix CONFIG-FILE /DROP-FILE\n"},
        {"--version", std::string("varnix ") + VARNIX_VERSION + "\n"},
    };
    for (const auto& c : cases) {
        InfoRun run = RunWithArgs({c.Argument});
        EXPECT_EQ(run.ExitCode, 0) << c.Argument;
        // Output shorter than Start is no problem for substr from 0; it gives what there is, and
        // the comparison fails.
        EXPECT_EQ(run.Stdout.substr(0, c.Start.size()), c.Start) << c.Argument;
        EXPECT_EQ(run.Line, "") << c.Argument << ": the caller's line was used";
        // The message is built only when the check fails, so front() is never called on an empty
        // list.
        EXPECT_TRUE(run.FilesLeft.empty()) << c.Argument << " left " << run.FilesLeft.front();
    }
}

TEST(ProgramInfo, VersionIsOneLine) {
    // Compares the whole output, where the test above would accept more text after the version.
    EXPECT_EQ(RunWithArgs({"--version"}).Stdout, std::string("varnix ") + VARNIX_VERSION + "\n");
}

TEST(ProgramInfo, HelpStatesTheExitStatuses) {
    std::string help = RunWithArgs({"--help"}).Stdout;
    // The blanks around the digit are part of the search, so the layout of the table is checked
    // along with its words.
    for (const char* line : {"  0  the caller was admitted", "  1  the drop file ends too early",
                             "  2  every other way out"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
}

TEST(ProgramInfo, HelpAndTheManualNameEverySettingTheDoorReads) {
    std::string help = RunWithArgs({"--help"}).Stdout;
    // The manual page is read from the source tree, so a setting added to the door's help but not
    // to the page shows up without an install.
    std::ifstream page(VARNIX_SOURCE_DIR "/docs/varnix.1");
    std::string manual((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    // The line feed in front ties the match to a heading at the start of a line. The assertion
    // must stop the test here, since substr from npos would throw. If no section follows, the
    // second find gives npos and the entries run to the end of the page.
    size_t environment = manual.find("\n.SH ENVIRONMENT\n");
    ASSERT_NE(environment, std::string::npos);
    // The section's entries: each a tag line after .TP.
    std::string entries = manual.substr(environment, manual.find("\n.SH ", environment + 1) - environment);
    // Names are matched from their start and nothing after them is compared, which lets
    // VARNIX_DRIVE_ find an entry whose tag continues after the underscore.
    for (const char* setting : {"VARNIX_COM", "VARNIX_LINE", "VARNIX_TELNET", "VARNIX_DRIVE_", "VARNIX_SHELL",
                                "VARNIX_MODERATOR_USER", "VARNIX_MONITOR", "VARNIX_APPEALS"}) {
        EXPECT_NE(help.find(std::string("\n  ") + setting), std::string::npos) << setting;
        // Either macro will do: .B for a tag that is all bold, .BI for one that alternates bold
        // and italic, as a name with a variable part needs.
        bool listed = entries.find(std::string("\n.TP\n.B ") + setting) != std::string::npos ||
                      entries.find(std::string("\n.TP\n.BI ") + setting) != std::string::npos;
        EXPECT_TRUE(listed) << setting << " has no entry in varnix(1) ENVIRONMENT";
    }
}

TEST(ProgramInfo, DashHIsHelp) {
    InfoRun run = RunWithArgs({"-h"});
    EXPECT_EQ(run.ExitCode, 0);
    // Compared with a second run, so the two spellings can't drift apart whatever the text says.
    EXPECT_EQ(run.Stdout, RunWithArgs({"--help"}).Stdout);
    EXPECT_TRUE(run.FilesLeft.empty());
}

TEST(ProgramInfo, AnUnknownOptionOrNoArgumentsIsOneLineAndExitTwoWithNothingCreated) {
    // A first argument that starts with "-" is never read as a
    // configuration: one line on standard error names it and --help.
    const struct {
        // The cases cover a wrong letter case, an unknown option before a valid drop file, a
        // misspelling, surplus arguments and a missing one. "--version --help" shows that the
        // first word decides which option is meant.
        std::vector<std::string> Args;
        std::string Line;
    } cases[] = {
        {{"--HELP"}, "varnix: unknown option --HELP; see varnix --help\n"},
        {{"-x", "/DORINFO1.DEF"}, "varnix: unknown option -x; see varnix --help\n"},
        {{"--chek", "VARNIX1.CFG"}, "varnix: unknown option --chek; see varnix --help\n"},
        {{"--help", "x"}, "varnix: --help takes no arguments; see varnix --help\n"},
        {{"--version", "--help"}, "varnix: --version takes no arguments; see varnix --help\n"},
        {{"--check"}, "varnix: --check needs the configuration file (and the drop file); see varnix --help\n"},
    };
    for (const auto& c : cases) {
        // Does the run itself instead of calling RunWithArgs, because standard error is needed too
        // and InfoRun doesn't carry it.
        FixtureDir dir;
        DoorRunOptions options;
        options.Args = c.Args;
        options.WorkDir = dir.Path;
        options.CaptureStdout = true;
        DoorProcess door = StartDoor(options);
        std::string name = c.Args.empty() ? "(none)" : c.Args.front();
        EXPECT_EQ(WaitDoorExit(door), 2) << name;
        // Equality rather than a search, so a second line on standard error fails the test as
        // well.
        EXPECT_EQ(DoorStderr(door), c.Line) << name;
        EXPECT_EQ(DoorStdout(door), "") << name;
        EXPECT_EQ(LineOutput(door), "") << name;
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path)) << name << ": a file was created";
    }
}

TEST(ProgramInfo, TheUsageTextLeavesNoFileBehind) {
    // No arguments: the door's usage text, which reads no configuration and
    // writes no log.
    {
        const std::vector<std::string> args;
        FixtureDir dir;
        // A configuration lies ready in the directory, so the missing log shows that the door did
        // not pick it up by itself.
        dir.Write("VARNIX1.CFG", "Jane Doe\r\nNAMES.LST\r\n\r\n1\r\n");
        DoorRunOptions options;
        options.Args = args;
        options.WorkDir = dir.Path;
        options.CaptureStdout = true;
        DoorProcess door = StartDoor(options);
        EXPECT_EQ(WaitDoorExit(door), 0);
        EXPECT_FALSE(dir.Exists("Varnix.LOG")) << args.size() << " arguments: " << dir.Read("Varnix.LOG");
    }
}

TEST(ProgramInfo, AnyOtherCommandLineIsADoorRun) {
    // Without a "-" first the words are the door's command line as ever, and
    // no such drop file exists.
    const std::vector<std::vector<std::string>> commandLines = {{"x", "--version"}, {"help"}};
    for (const auto& args : commandLines) {
        InfoRun run = RunWithArgs(args);
        EXPECT_NE(run.Stdout.find("not found or BBS type not recognized"), std::string::npos)
            << args.front() << ": " << run.Stdout;
        // Without this, "help" could print the usage as well as the error and still pass.
        EXPECT_EQ(run.Stdout.find("Usage: varnix"), std::string::npos) << args.front();
    }
}

}  // namespace varnix
