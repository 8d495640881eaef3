// The door on a real terminal: the varnix binary runs in a tmux pane of
// 80 x 25 as the sysop's terminal, and the test reads back what the pane
// shows, text and colours, and types the sysop's keys into it.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "door/exit_status.h"
#include "tests/support/call_fixture.h"
#include "tests/support/door_process.h"
#include "tests/support/tmux_session.h"

namespace varnix {

namespace {

constexpr int Black = 0, Red = 1, Green = 2, Blue = 4, LightGrey = 7, LightCyan = 14;

std::string Row(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

/// The colours of cells [from, to) of a row, when they are all the same.
struct Colours {
    int Foreground, Background;
    bool operator==(const Colours& other) const {
        return Foreground == other.Foreground && Background == other.Background;
    }
};
std::ostream& operator<<(std::ostream& out, const Colours& c) {
    return out << "fg " << c.Foreground << " bg " << c.Background;
}

/// The colours of cells [from, to) of a row; {-2, -2} when they differ.
Colours ColoursOf(const PaneRows& rows, size_t row, int from, int to) {
    if (row >= rows.size()) return {-3, -3};
    Colours first{rows[row][from].Foreground, rows[row][from].Background};
    for (int column = from; column < to; ++column)
        if (!(Colours{rows[row][column].Foreground, rows[row][column].Background} == first))
            return {-2, -2};
    return first;
}

std::string Rows(const PaneRows& rows) {
    std::string text;
    for (size_t row = 0; row < rows.size(); ++row) text += PaneRowText(rows, row) + "\n";
    return text;
}

/// /proc/<pid>/stat; empty once the process is gone.
std::string ProcessStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string ReturningRow = Row(std::string(28, ' ') + "  Returning to BBS...");

/// A call of a local caller (port COM0) who is on the deny list, so that the
/// door waits for a key after its refusal.
struct LocalRefusal : CallFixture {
    LocalRefusal() {
        WriteConfig();
        WriteList({"John Smith"});
        WriteDorinfo("JOHN", "SMITH", "COM0");
        // The exit program records the terminal modes it was started with.
        Write("ZEDODEZO.EXE", "#!/bin/sh\nstty -a > STTY.TXT\necho ran > EXIT.RAN\n");
        chmod((*this / "ZEDODEZO.EXE").c_str(), 0755);
    }
    bool Start(TmuxSession& session) {
        std::vector<std::pair<std::string, std::string>> env;
        if (!FakeTimeLibrary().empty()) {
            // The introduction's pause passes ten times as fast.
            env = {{"LD_PRELOAD", FakeTimeLibrary()}, {"FAKETIME", "+0 x10"}};
        }
        return StartTmux(session, std::string(VARNIX_BINARY) + " VARNIX1.CFG /DORINFO1.DEF", Path, env);
    }
};

const char* const RefusalScreen[] = {
    "",
    "",
    "The purpose of this door is to provide the ability of a door",
    "moderator (in this case it is Jane Doe) to lock out ",
    "individuals from using a particular door.",
    " ",
    "Varnix: Jane Doe",
    " ",
    "John, please wait while I verify your access.",
    " ",
    "",
    "Sorry John, you may NOT access this door. ",
    " ",
    "If you feel this action is mistaken or you wish to discuss it.",
    "Then, feel free to leave a message in the main board to the",
    "moderator of this door, who is Jane Doe.",
    " ",
    "Press a key to continue",
};

}  // namespace

class SysopScreen : public testing::Test {
protected:
    void SetUp() override {
        if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    }
    TmuxSession session;
};

TEST_F(SysopScreen, UsageScreenStaysOnTheTerminalAfterTheDoorEnds) {
    FixtureDir dir;
    ASSERT_TRUE(StartTmux(session, VARNIX_BINARY, dir.Path));
    int status = -1;
    ASSERT_TRUE(WaitForPaneEnd(session, status));
    EXPECT_EQ(status, 0);
    PaneRows rows = CapturePane(session);
    ASSERT_GE(rows.size(), 26u) << Rows(rows);
    const char* const usage[] = {
        "Varnix requires command line parameters;",
        "",
        "Varnix12 varnix1.cfg /dorinfo1.def",
        "\\        \\           \\",
        " exe file \\           \\",
        "           config file \\",
        "                        BBS drop file",
        "",
        " Don't forget the spaces and the backslash",
        "",
    };
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(PaneRowText(rows, 2 + i), Row(usage[i])) << i;
        EXPECT_EQ(ColoursOf(rows, 2 + i, 0, 80), (Colours{LightGrey, Black})) << i;
    }
    for (int row = 12; row < 24; ++row) EXPECT_EQ(PaneRowText(rows, row), Row("")) << row;
    EXPECT_EQ(PaneRowText(rows, 24), ReturningRow);
    EXPECT_EQ(ColoursOf(rows, 24, 0, 80), (Colours{LightCyan, Blue}));
    // The terminal's cursor went below the screen, in the terminal's own colours.
    EXPECT_EQ(PaneRowText(rows, 25), Row(""));
    EXPECT_EQ(ColoursOf(rows, 25, 0, 80), (Colours{-1, -1}));
}

TEST_F(SysopScreen, LocalCallShowsTheCallInColourAndAltHHangsUp) {
    LocalRefusal dir;
    ASSERT_TRUE(dir.Start(session));
    PaneRows rows = WaitForPaneText(session, "Press a key to continue");
    ASSERT_GE(rows.size(), 25u);
    for (int row = 0; row < 18; ++row) EXPECT_EQ(PaneRowText(rows, row), Row(RefusalScreen[row])) << row;
    for (int row = 18; row < 25; ++row) EXPECT_EQ(PaneRowText(rows, row), Row("")) << row;
    EXPECT_EQ(ColoursOf(rows, 2, 0, 60), (Colours{Green, Black}));
    EXPECT_EQ(ColoursOf(rows, 6, 0, 8), (Colours{Red, Black}));
    EXPECT_EQ(ColoursOf(rows, 6, 8, 16), (Colours{LightGrey, Black}));
    EXPECT_EQ(ColoursOf(rows, 8, 0, 45), (Colours{Blue, Black}));
    EXPECT_EQ(ColoursOf(rows, 17, 0, 23), (Colours{Green, Black}));

    SendTmuxKeys(session, {"M-h"});
    int status = -1;
    ASSERT_TRUE(WaitForPaneEnd(session, status)) << Rows(CapturePane(session));
    EXPECT_EQ(status, NotAdmittedExit);
    rows = CapturePane(session);
    EXPECT_EQ(PaneRowText(rows, 24), ReturningRow);
    EXPECT_EQ(ColoursOf(rows, 24, 0, 80), (Colours{LightCyan, Blue}));
    EXPECT_FALSE(dir.Exists("EXIT.RAN"));  // the sysop sent the caller back, not away
}

TEST_F(SysopScreen, KeyTypedLocallyAnswersAndTheExitProgramGetsACookedTerminal) {
    LocalRefusal dir;
    ASSERT_TRUE(dir.Start(session));
    PaneRows rows = WaitForPaneText(session, "Press a key to continue");
    ASSERT_GE(rows.size(), 18u);
    ASSERT_EQ(PaneRowText(rows, 17), Row("Press a key to continue")) << Rows(rows);

    SendTmuxKeys(session, {"x"});
    int status = -1;
    ASSERT_TRUE(WaitForPaneEnd(session, status)) << Rows(CapturePane(session));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dir.Read("EXIT.RAN"), "ran\n");
    std::string modes = dir.Read("STTY.TXT");
    std::set<std::string> words;
    std::istringstream in(modes);
    for (std::string word; in >> word;) words.insert(word);
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "ixon", "opost"})
        EXPECT_EQ(words.count(mode), 1u) << mode << " in\n" << modes;
}

TEST_F(SysopScreen, TheShellHasTheTerminalToItselfAndEndsWithTheDoor) {
    LocalRefusal dir;
    // The shell notes its pid and whether its group has the terminal's
    // foreground (field 8 of /proc/<pid>/stat), then waits.
    dir.Write("shell.sh",
              "#!/bin/sh\n"
              "[ \"$(cut -d' ' -f8 /proc/$$/stat)\" = \"$$\" ] && echo yes > FOREGROUND\n"
              "echo $$ > SHELL.NEW && mv SHELL.NEW SHELL.PID\n"
              "exec sleep 1000\n");
    chmod((dir / "shell.sh").c_str(), 0755);
    std::vector<std::pair<std::string, std::string>> env = {{"VARNIX_SHELL", dir / "shell.sh"}};
    if (!FakeTimeLibrary().empty()) {
        env.push_back({"LD_PRELOAD", FakeTimeLibrary()});
        env.push_back({"FAKETIME", "+0 x10"});
    }
    ASSERT_TRUE(StartTmux(session, std::string(VARNIX_BINARY) + " VARNIX1.CFG /DORINFO1.DEF", dir.Path, env));
    WaitForPaneText(session, "Press a key to continue");
    auto startShell = [&]() -> pid_t {
        SendTmuxKeys(session, {"M-j"});
        for (int i = 0; i < 500 && !dir.Exists("SHELL.PID"); ++i) poll(nullptr, 0, 10);
        std::string text = dir.Read("SHELL.PID");
        unlink((dir / "SHELL.PID").c_str());
        return text.empty() ? -1 : pid_t(std::stol(text));
    };

    // Ctrl+C in the shell reaches the shell's group alone: the door goes on.
    pid_t shell = startShell();
    ASSERT_GT(shell, 0);
    EXPECT_EQ(dir.Read("FOREGROUND"), "yes\n");
    SendTmuxKeys(session, {"C-c"});

    // The door is still there to start the shell again; ended while the
    // shell runs, it ends the shell too.
    shell = startShell();
    ASSERT_GT(shell, 0);
    int status = -1;
    std::string stat = ProcessStat(shell);
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    pid_t door = -1;
    fields >> state >> door;  // the shell's parent is the door
    ASSERT_GT(door, 1);
    kill(door, SIGTERM);
    ASSERT_TRUE(WaitForPaneEnd(session, status));
    EXPECT_EQ(status, NotAdmittedExit);
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i) {
        std::string now = ProcessStat(shell);
        ended = now.empty() || now.find(") Z ") != std::string::npos;
        if (!ended) poll(nullptr, 0, 10);
    }
    EXPECT_TRUE(ended) << "the shell outlived the door";
}

}  // namespace varnix
