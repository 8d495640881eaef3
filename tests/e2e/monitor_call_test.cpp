// Monitors of a running call: build/varnix with VARNIX_MONITOR set, on a
// stdio line (VARNIX_COM1=stdio) or as a local call on its own terminal, and
// build/varnix-monitor in a tmux pane, or a monitor the test drives itself
// through the monitor's connection code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/call_fixture.h"
#include "tests/support/door_process.h"
#include "tests/support/raw_monitor.h"
#include "tests/support/tmux_session.h"

namespace varnix {

namespace {

// The tests wait for this text on the caller's line before they act. The line output is the raw
// byte stream, so the carriage return and line feed are part of the match; in tmux panes the same
// words are looked for without them.
const std::string KeyPrompt = "Press a key to continue\r\n";
// A whole status row of 80 columns: 32 blanks, 14 characters of text and 34 blanks. Rows are
// compared for equality, so a change to the wording has to be balanced in the padding.
const std::string HangingRow = std::string(32, ' ') + " Hanging Up..." + std::string(34, ' ');
// Again exactly 80 columns, 28 + 21 + 31. It is the last status row of a call that is hung up, and
// it is compared with the local pane, the monitor's pane and the rows a raw monitor has collected.
const std::string ReturningRow = std::string(28, ' ') + "  Returning to BBS..." + std::string(31, ' ');

/// A refused caller on node 1 (DORINFO1.DEF), waiting at the refusal's
/// prompt, with the monitor directory MON beside the call's files.
struct MonitoredCall : CallFixture {
    MonitoredCall(const std::string& minutes = "60") { WriteRefusedCaller(minutes); }
    std::string MonitorDir() const { return *this / "MON"; }
    // The name is the file name without its ending: the default gives MON/node1.sock, and a call
    // that had to fall back to its process id is found with "pid" and the number, as in
    // MON/pid4321.sock.
    std::string SocketPath(const std::string& name = "node1") const { return MonitorDir() + "/" + name + ".sock"; }
    // The environment is assigned, not appended to, so whatever CallOptions put in Env is replaced
    // by the one monitor variable. A test that needs another directory assigns Env again in the
    // same way.
    DoorRunOptions StdioOptions() const {
        DoorRunOptions options = CallOptions();
        options.LineOnStdio = true;
        options.Env = {{"VARNIX_MONITOR", MonitorDir()}};
        return options;
    }
};

// lstat does not follow a symlink, so a link planted at the path does not count as a socket, and
// neither does a missing path. The check says nothing about a listener: a socket file left behind
// by a dead process passes too, and tests that need a live one attach to it.
bool SocketExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

struct ProgramRun {
    // Stays -1 when the pipe cannot be made, and is also -1 for a program that a signal ended, so
    // no ordinary exit status can be mistaken for either.
    int Status = -1;
    std::string Output;  ///< standard output and standard error together
};

/// Runs a program to its end with its output captured.
ProgramRun RunProgram(const std::vector<std::string>& args) {
    ProgramRun run;
    int out[2];
    // With close-on-exec the program does not inherit the two pipe descriptors themselves. The
    // copies that dup2 makes on 1 and 2 do not carry the flag and stay open across the exec.
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    pid_t child = fork();
    if (child == 0) {
        // Standard input is at its end from the start, so a program that tries to read it cannot
        // take keys from the terminal the tests run in or wait on it.
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        std::vector<char*> argv;
        // execvp takes pointers to non-const characters, hence the cast. The strings belong to
        // args, which outlives the call, and the list has to end in a null pointer.
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if the exec failed; 127 is the status a shell gives for a command not
        // found. _exit leaves out the exit handlers and buffered output that the child shares with
        // the test process after the fork.
        _exit(127);
    }
    // The parent's copy of the write end has to go first: while it is open, the read loop never
    // sees the end of the output and the test hangs.
    close(out[1]);
    char buffer[4096];
    ssize_t count;
    while ((count = read(out[0], buffer, sizeof buffer)) > 0) run.Output.append(buffer, size_t(count));
    close(out[0]);
    int status = 0;
    // Waiting comes after the pipe has been read to its end. The other way round, a program that
    // writes more than the pipe holds would block on its write while the test blocked here.
    waitpid(child, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

/// Starts the door and waits for the refusal's prompt and the socket.
DoorProcess StartRefusedCall(const MonitoredCall& call, const DoorRunOptions& options,
                             const std::string& socketName = "node1") {
    // The helper returns a value, so it can use only the EXPECT forms; the ASSERT forms need a
    // function that returns void. A failure here is recorded, but the calling test goes on with
    // the door it gets.
    DoorProcess door = StartDoor(options);
    EXPECT_TRUE(WaitForLine(door, KeyPrompt)) << LineOutput(door);
    // Looked at once, without polling: the door has to have its socket in place by the time the
    // prompt reaches the caller. Tests can therefore attach as soon as this helper returns.
    EXPECT_TRUE(SocketExists(call.SocketPath(socketName)));
    return door;
}

bool ShowsTimeLeftAbove(const RawMonitor& monitor, int32_t seconds) {
    return monitor.Report.SecondsLeft > seconds;
}

// Used in failure messages and for searching a whole pane. Rows are joined with a newline, so a
// phrase that wraps from one row to the next is not found in this text.
std::string Rows(const PaneRows& rows) {
    std::string text;
    for (size_t row = 0; row < rows.size(); ++row) text += PaneRowText(rows, row) + "\n";
    return text;
}

}  // namespace

// Runs the real monitor program with only the directory, which makes it print a list and exit. The
// same command is run while the call waits and again after the door has exited, so the second
// result depends on the socket having been removed.
TEST(MonitorCall, TheListShowsTheRunningCallAndNothingOnceItHasEnded) {
    MonitoredCall call;
    DoorProcess door = StartRefusedCall(call, call.StdioOptions());
    ProgramRun list = RunProgram({VARNIX_MONITOR_BINARY, call.MonitorDir()});
    EXPECT_EQ(list.Status, 0);
    EXPECT_NE(list.Output.find("NODE      NAME"), std::string::npos) << list.Output;
    // The leading newline ties the match to the start of a row below the heading, and the trailing
    // blank keeps a name such as node10 from matching.
    size_t row = list.Output.find("\nnode1 ");
    ASSERT_NE(row, std::string::npos) << list.Output;
    // Cuts out the one row without its newlines. With the newline before it at 30 and the next at
    // 60, this takes 29 characters from 31 on, so the name and state are looked for in this call's
    // row and not elsewhere in the output.
    std::string line = list.Output.substr(row + 1, list.Output.find('\n', row + 1) - row - 1);
    EXPECT_NE(line.find("John Smith"), std::string::npos) << line;
    EXPECT_NE(line.find("refused"), std::string::npos) << line;

    SendToLine(door, "k");  // the exit program takes the door's place
    WaitDoorExit(door);
    EXPECT_TRUE(call.Exists("EXIT.RAN"));
    list = RunProgram({VARNIX_MONITOR_BINARY, call.MonitorDir()});
    // Compared whole, so the heading must be absent too when no call is running.
    EXPECT_EQ(list.Output, "No call is running in " + call.MonitorDir() + ".\n");
}

// Runs the same call in two panes, the door drawing in one and the monitor in the other, and
// compares them cell by cell. It does so once at the prompt and once after a hang-up started from
// the monitor, when both programs have ended.
TEST(MonitorCall, TheMonitorDrawsTheScreenAndStatusRowAsTheLocalTerminalDoes) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    MonitoredCall call;
    call.WriteDorinfo("JOHN", "SMITH", "COM0");  // a local call: the door draws on its own terminal
    std::vector<std::pair<std::string, std::string>> env = {{"VARNIX_MONITOR", call.MonitorDir()}};
    // The faster clock goes into the door's environment only; the monitor's pane is started with
    // an empty list. "+0 x10" makes time run ten times as fast for the door from the present
    // moment, which shortens its waits.
    if (!FakeTimeLibrary().empty())
        env.insert(env.end(), {{"LD_PRELOAD", FakeTimeLibrary()}, {"FAKETIME", "+0 x10"}});
    TmuxSession local, monitor;
    ASSERT_TRUE(StartTmux(local, std::string(VARNIX_BINARY) + " VARNIX1.CFG /DORINFO1.DEF", call.Path, env));
    PaneRows localRows = WaitForPaneText(local, "Press a key to continue");
    // The door's screen has 25 rows and the monitor adds a line of its own below it, so its pane
    // is 26 rows high. MON is relative to the pane's working directory, and the plain number 1
    // stands for node1.
    ASSERT_TRUE(StartTmux(monitor, std::string(VARNIX_MONITOR_BINARY) + " MON 1", call.Path, {}, 26));
    PaneRows monitorRows = WaitForPaneText(monitor, "time left");
    // The loops below index rows directly, so a short capture has to end the test here.
    ASSERT_GE(localRows.size(), 25u);
    ASSERT_GE(monitorRows.size(), 26u) << Rows(monitorRows);
    for (size_t row = 0; row < 25; ++row) {
        EXPECT_EQ(PaneRowText(monitorRows, row), PaneRowText(localRows, row)) << row;
        // Colours are compared apart from the text: two rows can read the same and still differ in
        // a cell's foreground or background, and blanks show only their background.
        for (size_t column = 0; column < 80; ++column) {
            EXPECT_EQ(monitorRows[row][column].Foreground, localRows[row][column].Foreground) << row << "," << column;
            EXPECT_EQ(monitorRows[row][column].Background, localRows[row][column].Background) << row << "," << column;
        }
    }
    // A find result of 0 means the row begins with this text, so the test also fixes the column.
    // Row 25, counted from 0, is the monitor's own line and has no counterpart in the local pane.
    EXPECT_EQ(PaneRowText(monitorRows, 25).find(" node1  John Smith  time left "), 0u) << Rows(monitorRows);
    EXPECT_NE(PaneRowText(monitorRows, 25).find("refused"), std::string::npos);

    // The sysop hangs up from the monitor; both drawings end on the same status row.
    SendTmuxKeys(monitor, {"M-h"});
    // One variable serves both waits. The door's status from the local pane is overwritten, and
    // the check for 0 applies to the monitor.
    int status = -1;
    ASSERT_TRUE(WaitForPaneEnd(local, status)) << Rows(CapturePane(local));
    ASSERT_TRUE(WaitForPaneEnd(monitor, status)) << Rows(CapturePane(monitor));
    EXPECT_EQ(status, 0);
    localRows = CapturePane(local);
    monitorRows = CapturePane(monitor);
    // The pane is 26 rows high, so a 27th row shows that the closing message scrolled it and the
    // capture includes the rows that went off the top. Counted from there, row 24 is still the
    // status row.
    ASSERT_GE(monitorRows.size(), 27u) << Rows(monitorRows);
    EXPECT_EQ(PaneRowText(localRows, 24), ReturningRow);
    EXPECT_EQ(PaneRowText(monitorRows, 24), ReturningRow);
    for (size_t column = 0; column < 80; ++column) {
        EXPECT_EQ(monitorRows[24][column].Foreground, localRows[24][column].Foreground) << column;
        EXPECT_EQ(monitorRows[24][column].Background, localRows[24][column].Background) << column;
    }
    EXPECT_NE(Rows(monitorRows).find("The call has ended."), std::string::npos) << Rows(monitorRows);
    EXPECT_FALSE(SocketExists(call.SocketPath()));
}

// Takes a chat through both directions: the sysop's keys go from the tmux pane through the monitor
// to the caller's line, and the caller's bytes come back into the pane. The test then detaches and
// answers the prompt, which shows that the call outlived the monitor.
TEST(MonitorCall, AltCFromTheMonitorChatsWithTheCallerOnTheLine) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    MonitoredCall call;
    DoorProcess door = StartRefusedCall(call, call.StdioOptions());
    TmuxSession monitor;
    ASSERT_TRUE(StartTmux(monitor, std::string(VARNIX_MONITOR_BINARY) + " MON node1", call.Path, {}, 26));
    // The rows are not needed, but the wait is: until the monitor has attached and drawn its line,
    // a key sent to the pane could arrive before anything is there to pass it on.
    WaitForPaneText(monitor, "time left");
    // Marks where the line output stands before the key is sent. Later searches start here, so
    // text the caller had already received cannot satisfy them.
    size_t from = LineOutput(door).size();
    SendTmuxKeys(monitor, {"M-c"});
    ASSERT_TRUE(WaitForLine(door, "Sysop Chat Mode Entered...", 10000, from)) << LineOutput(door).substr(from);
    ASSERT_TRUE(WaitForLine(door, ", this is the Sysop.", 10000, from));
    // The -l flag makes tmux send the words as literal characters; without it tmux first tries
    // each argument as the name of a key.
    SendTmuxKeys(monitor, {"-l", "hello caller"});
    EXPECT_TRUE(WaitForLine(door, "hello caller", 10000, from)) << LineOutput(door).substr(from);
    // The caller's reply is drawn on the monitor; what a terminal would take
    // for a title sequence is text on the screen model (the chat drops the
    // caller's ESC), and the monitor's terminal keeps its title.
    std::string title = PaneFormat(monitor, "#{pane_title}");
    // The escape character, "]2;", a text and the bell character form the sequence that sets a
    // terminal's title. Waiting for "bye", which follows it, makes sure that the whole sequence
    // has been through the monitor before the title is compared.
    SendToLine(door, "hi sysop \x1b]2;PWNED\x07 bye");
    PaneRows rows = WaitForPaneText(monitor, "bye");
    EXPECT_NE(Rows(rows).find("hi sysop ]2;PWNED bye"), std::string::npos) << Rows(rows);
    EXPECT_EQ(PaneFormat(monitor, "#{pane_title}"), title);
    SendTmuxKeys(monitor, {"Escape"});
    EXPECT_TRUE(WaitForLine(door, "Sysop Chat Mode Ended.", 10000, from)) << LineOutput(door).substr(from);
    // Ctrl+] leaves the call running.
    SendTmuxKeys(monitor, {"C-]"});
    int status = -1;
    EXPECT_TRUE(WaitForPaneEnd(monitor, status));
    EXPECT_EQ(status, 0);
    EXPECT_NE(Rows(CapturePane(monitor)).find("Detached; the call goes on."), std::string::npos);
    SendToLine(door, "k");
    WaitDoorExit(door);
    EXPECT_TRUE(call.Exists("EXIT.RAN"));
}

// Starts a monitor one row short of what it needs and then one with four rows to spare, both on
// the same call, so it also shows that closing the first has not ended the call.
TEST(MonitorCall, ATerminalTooSmallIsToldSoAndALargerOneHasTheScreenAtTheTop) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    MonitoredCall call;
    DoorProcess door = StartRefusedCall(call, call.StdioOptions());
    TmuxSession large;
    {
        // The inner block matters: leaving it destroys the session and closes its terminal while
        // the monitor is still running there, before the larger one is started.
        TmuxSession small;
        ASSERT_TRUE(StartTmux(small, std::string(VARNIX_MONITOR_BINARY) + " MON 1", call.Path, {}, 25));
        PaneRows rows = WaitForPaneText(small, "too small");
        // The screen cleared for the text may have gone into the pane's history.
        size_t top = 0;
        while (top < rows.size() && PaneRowText(rows, top).find("too small") == std::string::npos) ++top;
        EXPECT_EQ(PaneRowText(rows, top).find("The terminal is 80 x 25: too small."), 0u) << Rows(rows);
        EXPECT_EQ(PaneRowText(rows, top + 1).find("The monitor needs 80 x 26."), 0u) << Rows(rows);
    }  // its terminal closes: the call goes on

    ASSERT_TRUE(StartTmux(large, std::string(VARNIX_MONITOR_BINARY) + " MON 1", call.Path, {}, 30));
    PaneRows rows = WaitForPaneText(large, "time left");
    ASSERT_GE(rows.size(), 30u);
    EXPECT_EQ(PaneRowText(rows, 17).find("Press a key to continue"), 0u) << Rows(rows);
    EXPECT_EQ(PaneRowText(rows, 25).find(" node1  John Smith  time left "), 0u) << Rows(rows);
    // A pane of 30 rows less 25 for the screen and one for the monitor's line leaves rows 26 to
    // 29, which must be nothing but blanks over the full width.
    for (size_t row = 26; row < 30; ++row) EXPECT_EQ(PaneRowText(rows, row), std::string(80, ' ')) << row;
    // The shell is not offered through a monitor: the key is refused here.
    SendTmuxKeys(large, {"M-j"});
    rows = WaitForPaneText(large, "Alt+J: not offered here");
    EXPECT_NE(PaneRowText(rows, 25).find("Alt+J: not offered here"), std::string::npos) << Rows(rows);
    SendToLine(door, "k");
    WaitDoorExit(door);
    EXPECT_TRUE(call.Exists("EXIT.RAN"));
}

// Follows the seconds in the reports of a raw monitor. The clock keeps running between the key and
// the report, so the limits leave half a minute of room instead of asking for an exact figure.
TEST(MonitorCall, AltEqualsAndAltMinusGiveAndTakeAMinute) {
    MonitoredCall call;
    DoorProcess door = StartRefusedCall(call, call.StdioOptions());
    RawMonitor monitor;
    ASSERT_TRUE(AttachRawMonitor(monitor, call.SocketPath()));
    // The starting figure is taken from a report that already carries a time, otherwise the
    // comparisons below would start from the monitor's initial value.
    ASSERT_TRUE(ReadRawMonitorUntil(monitor, [](const RawMonitor& m) { return m.Report.SecondsLeft > 0; }));
    int32_t before = monitor.Report.SecondsLeft;
    SendRawKey(monitor, 0, ScanEquals, true);
    // With 3000 seconds before, the added minute gives 3060 less the time that has passed, and
    // anything above 3030 is accepted. Without the key the figure could only fall.
    EXPECT_TRUE(ReadRawMonitorUntil(monitor, [&](const RawMonitor& m) { return ShowsTimeLeftAbove(m, before + 30); }))
        << monitor.Report.SecondsLeft << " after " << before;
    // Two keys at once: both are the sysop's, neither answers the prompt.
    SendRawKey(monitor, 0, ScanMinus, true);
    SendRawKey(monitor, 0, ScanMinus, true);
    // From about 3060 two keys take 120 seconds and leave about 2940, below the limit of 2970. One
    // key alone would leave about 3000, so the limit tells whether both arrived, as long as little
    // time has passed.
    EXPECT_TRUE(ReadRawMonitorUntil(monitor, [&](const RawMonitor& m) { return m.Report.SecondsLeft < before - 30; }))
        << monitor.Report.SecondsLeft << " after " << before;
    EXPECT_TRUE(RawScreenShows(monitor, "Press a key to continue"));
    SendToLine(door, "k");
    WaitDoorExit(door);
    EXPECT_TRUE(call.Exists("EXIT.RAN"));
}

// One monitor sends the key and the other watches, which shows that keys from either act on the
// call and that its ending is told to a monitor that did nothing.
TEST(MonitorCall, AltHFromTheMonitorHangsUpThroughTheHangUpSequence) {
    MonitoredCall call;
    DoorProcess door = StartRefusedCall(call, call.StdioOptions());
    // Set up before the key is sent, so that it is watching when the door begins to hang up.
    HangUpWatch watch(door);
    RawMonitor monitor, second;
    ASSERT_TRUE(AttachRawMonitor(monitor, call.SocketPath()));
    ASSERT_TRUE(AttachRawMonitor(second, call.SocketPath()));
    ASSERT_TRUE(ReadRawMonitorUntil(monitor, [](const RawMonitor& m) { return RawScreenShows(m, "Press a key"); }));
    SendRawKey(second, 0, ScanH, true);  // any monitor's keys act
    EXPECT_TRUE(ReadRawMonitorUntil(monitor, [](const RawMonitor& m) { return m.Connection.Ended; }));
    EXPECT_NE(WaitDoorExit(door), -1);
    EXPECT_TRUE(watch.Seen);
    // The index below is size minus 2 in unsigned arithmetic; with fewer than two rows it would
    // wrap round to a huge number.
    ASSERT_GE(monitor.StatusRows.size(), 2u);
    EXPECT_EQ(monitor.StatusRows[monitor.StatusRows.size() - 2], HangingRow);
    EXPECT_EQ(monitor.StatusRows.back(), ReturningRow);
    EXPECT_EQ(monitor.Report.State, "returning to the BBS");
    // The file is the mark the exit program leaves. A hang-up must end the call without starting
    // that program, unlike the answer to the prompt in the other tests.
    EXPECT_FALSE(call.Exists("EXIT.RAN"));
    EXPECT_FALSE(SocketExists(call.SocketPath()));
}

// Two monitors attach and only one is read while the caller floods the chat. The door must keep
// echoing to the line and to the reading monitor, and must bring the other up to date once it
// reads again.
TEST(MonitorCall, AStoppedMonitorNeverHoldsTheCallUpAndCatchesUpWithAWholeImage) {
    MonitoredCall call;
    DoorProcess door = StartRefusedCall(call, call.StdioOptions());
    RawMonitor stopped, working;
    ASSERT_TRUE(AttachRawMonitor(stopped, call.SocketPath()));
    ASSERT_TRUE(AttachRawMonitor(working, call.SocketPath()));
    ASSERT_TRUE(ReadRawMonitorUntil(working, [](const RawMonitor& m) { return RawScreenShows(m, "Press a key"); }));
    // Alt+C opens the chat, in which what the caller types is echoed and drawn. That turns the
    // flood into a steady stream of screen changes for both monitors.
    SendRawKey(working, 0, ScanC, true);
    ASSERT_TRUE(WaitForLine(door, ", this is the Sysop.")) << LineOutput(door);
    size_t from = LineOutput(door).size();

    // Thirty door seconds (three, under the tenfold clock) of a caller who
    // floods the chat without a pause while one monitor reads nothing.
    std::string flood;
    // One round is 890 bytes: ten entries of 8 characters for 0 to 9 and ninety of 9 for 10 to 99.
    // The total in sent is only for the failure message.
    for (int i = 0; i < 100; ++i) flood += "flood " + std::to_string(i) + " ";
    // The test's own clock runs at normal speed, so the thirty door seconds take three here when
    // the door has the tenfold clock.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(FakeTimeLibrary().empty() ? 30 : 3);
    size_t sent = 0;
    while (std::chrono::steady_clock::now() < until) {
        SendToLine(door, flood);
        sent += flood.size();
        // The condition is never true, so the call reads whatever comes in until its short time
        // limit. This keeps the working monitor drained; the stopped one is deliberately left out
        // of the loop.
        ReadRawMonitorUntil(working, [](const RawMonitor&) { return false; }, 5);
    }
    SendToLine(door, " XYZZY");
    // The call did not wait for the monitor: the marker after it all came back.
    EXPECT_TRUE(WaitForLine(door, "XYZZY", 10000, from)) << sent << " bytes sent";
    EXPECT_TRUE(ReadRawMonitorUntil(working, [](const RawMonitor& m) { return RawScreenShows(m, "XYZZY"); }));

    // The stopped monitor reads again: it gets a fresh whole image.
    EXPECT_TRUE(ReadRawMonitorUntil(stopped, [](const RawMonitor& m) {
        // One image alone could be the one sent at the start, with changes following it. A second
        // one together with the marker shows that the door sent the whole screen again after the
        // gap.
        return m.Images >= 2 && RawScreenShows(m, "XYZZY");
    })) << stopped.Images;
    // Here the key is given by its character code, 27 for Escape, where the Alt keys use 0 with a
    // scan code. Escape ends the chat, and the caller's next key answers the prompt again.
    SendRawKey(working, 27);
    EXPECT_TRUE(WaitForLine(door, "Sysop Chat Mode Ended.", 10000, from));
    SendToLine(door, "k");
    WaitDoorExit(door);
}

// The same flood as with the raw monitors, but against the real program, halted by a signal. A
// second, raw monitor opens and closes the chat, because the halted one cannot take keys.
TEST(MonitorCall, AMonitorStoppedWithSigstopShowsTheCallAsItIsWhenItGoesOn) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    MonitoredCall call;
    DoorProcess door = StartRefusedCall(call, call.StdioOptions());
    TmuxSession monitor;
    // exec puts the monitor in the place of the pane's shell, so the process id read from the pane
    // is the monitor's own. Otherwise the stop signal could reach the shell and leave the monitor
    // running.
    ASSERT_TRUE(StartTmux(monitor, "exec " + std::string(VARNIX_MONITOR_BINARY) + " MON 1", call.Path, {}, 26));
    WaitForPaneText(monitor, "time left");
    long pid = PanePid(monitor);
    // kill treats 0 and negative numbers as process groups, so an id that could not be read must
    // not get as far as the signals below.
    ASSERT_GT(pid, 0);
    RawMonitor opener;
    ASSERT_TRUE(AttachRawMonitor(opener, call.SocketPath()));
    SendRawKey(opener, 0, ScanC, true);
    ASSERT_TRUE(WaitForLine(door, ", this is the Sysop.")) << LineOutput(door);
    size_t from = LineOutput(door).size();
    ASSERT_EQ(kill(pid_t(pid), SIGSTOP), 0);
    // Thirty door seconds of flood (three at the tenfold clock) while it is stopped.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(FakeTimeLibrary().empty() ? 30 : 3);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        std::string words;
        // The number changes with each round, so the screen keeps changing. Round 0 sends "word0 "
        // fifty times, 300 bytes.
        for (int j = 0; j < 50; ++j) words += "word" + std::to_string(i) + " ";
        SendToLine(door, words);
        // Reads the opener for a short while in each round, which keeps it drained and also paces
        // the flood.
        ReadRawMonitorUntil(opener, [](const RawMonitor&) { return false; }, 20);
    }
    // The carriage return starts a new line in the chat, so the text begins at the left edge. The
    // check on the rows below relies on that and accepts it only at column 0.
    SendToLine(door, "\rthe last line");
    EXPECT_TRUE(WaitForLine(door, "the last line", 10000, from));
    kill(pid_t(pid), SIGCONT);
    PaneRows rows = WaitForPaneText(monitor, "the last line");
    bool shown = false;
    for (size_t row = 0; row < rows.size(); ++row)
        shown = shown || PaneRowText(rows, row).find("the last line") == 0;
    EXPECT_TRUE(shown) << Rows(rows);
    SendRawKey(opener, 27);
    EXPECT_TRUE(WaitForLine(door, "Sysop Chat Mode Ended.", 10000, from));
    SendToLine(door, "k");
    WaitDoorExit(door);
    EXPECT_TRUE(call.Exists("EXIT.RAN"));
}

// Tries the same command twice as another user, first against the socket's file mode and then,
// with that opened up, against the door's own check. Each has its own message, so the output shows
// which of the two refused.
TEST(MonitorCall, APeerOfAnotherUserIsRefused) {
    if (getuid() != 0) GTEST_SKIP() << "needs root, to run a monitor as the user nobody";
    FixtureDir programs;
    std::string why;
    // The user nobody may not be able to reach the build directory, so a copy it can run is made.
    // It lies in programs, which has to exist until the last run; an empty result means it could
    // not be done and why says the reason.
    std::string monitorProgram = CopyRunnableBy(65534, VARNIX_MONITOR_BINARY, programs.Path, why);
    if (monitorProgram.empty()) GTEST_SKIP() << "cannot run the monitor as nobody: " << why;
    MonitoredCall call;
    DoorProcess door = StartRefusedCall(call, call.StdioOptions());
    // setpriv changes the user, the group and the supplementary groups. If root's groups were
    // kept, the monitor might get in by a group permission and the test would prove nothing about
    // the user.
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                               monitorProgram, call.MonitorDir(), "1"};
    // The socket's mode keeps another user out at connect.
    chmod(call.Path.c_str(), 0755);
    chmod(call.MonitorDir().c_str(), 0755);
    ProgramRun run = RunProgram(asNobody);
    EXPECT_EQ(run.Status, 2) << run.Output;
    EXPECT_NE(run.Output.find("Permission denied"), std::string::npos) << run.Output;
    // With the mode opened up, the door itself refuses the peer by its user id.
    chmod(call.SocketPath().c_str(), 0666);
    run = RunProgram(asNobody);
    EXPECT_EQ(run.Status, 2) << run.Output;
    EXPECT_NE(run.Output.find("refused: This call lets in monitors of its own user and of root only; user 65534"),
              std::string::npos)
        << run.Output;
    SendToLine(door, "k");
    WaitDoorExit(door);
}

TEST(MonitorCall, TheSocketIsGoneAfterEveryWayOut) {
    struct Case {
        const char* Name;
        // The actions capture nothing, so they convert to plain function pointers. Each gets both
        // the door and the monitor and uses the one from which its way of ending the call starts.
        void (*Act)(DoorProcess& door, RawMonitor& monitor);
    } cases[] = {
        {"the exit program", [](DoorProcess& door, RawMonitor&) { SendToLine(door, "k"); }},
        {"Alt+R from a monitor", [](DoorProcess&, RawMonitor& monitor) { SendRawKey(monitor, 0, ScanR, true); }},
        {"the caller hangs up", [](DoorProcess& door, RawMonitor&) { HangUpLine(door); }},
        {"SIGTERM", [](DoorProcess& door, RawMonitor&) { kill(door.Pid, SIGTERM); }},
    };
    // A fresh fixture, door and monitor for each case, as each action ends its call; the trace
    // adds the case's name to failures inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MonitoredCall call;
        DoorProcess door = StartRefusedCall(call, call.StdioOptions());
        RawMonitor monitor;
        ASSERT_TRUE(AttachRawMonitor(monitor, call.SocketPath()));
        c.Act(door, monitor);
        WaitDoorExit(door);
        // The door has already exited, so the monitor reads what is left on its connection and
        // then finds it closed. Attaching before the action is what makes this possible.
        EXPECT_TRUE(ReadRawMonitorUntil(monitor, [](const RawMonitor& m) { return m.Connection.Ended; }));
        EXPECT_FALSE(SocketExists(call.SocketPath()));
    }
}

// Covers two calls that want the same socket name. The first finds a file with no listener behind
// it and takes its place; the second finds the first call listening and has to choose another
// name.
TEST(MonitorCall, AStaleSocketIsReplacedAndALiveOneIsLeftAlone) {
    MonitoredCall first, second;
    // The stale socket has to lie there before the door starts, so the test makes the directory
    // itself, with a mode that lets no one else write in it.
    mkdir(first.MonitorDir().c_str(), 0700);
    ASSERT_TRUE(MakeStaleSocket(first.SocketPath()));
    DoorProcess door = StartRefusedCall(first, first.StdioOptions());
    RawMonitor monitor;
    // The file's presence proves nothing here, since the stale socket would look the same.
    // Attaching and receiving a report shows that this door listens on it.
    ASSERT_TRUE(AttachRawMonitor(monitor, first.SocketPath()));
    ASSERT_TRUE(ReadRawMonitorUntil(monitor, [](const RawMonitor& m) { return m.Report.Node == "node1"; }));

    // A second call that names node 1 too listens by its process id.
    DoorRunOptions options = second.StdioOptions();
    // The second call keeps its own files but is pointed at the first call's directory, which
    // makes the two names collide.
    options.Env = {{"VARNIX_MONITOR", first.MonitorDir()}};
    // Started without StartRefusedCall, because the socket's name contains the process id and is
    // not known until the door is running.
    DoorProcess other = StartDoor(options);
    ASSERT_TRUE(WaitForLine(other, KeyPrompt));
    std::string otherName = "pid" + std::to_string(other.Pid);
    EXPECT_TRUE(SocketExists(first.SocketPath(otherName)));
    ProgramRun list = RunProgram({VARNIX_MONITOR_BINARY, first.MonitorDir()});
    EXPECT_NE(list.Output.find("\nnode1 "), std::string::npos) << list.Output;
    EXPECT_NE(list.Output.find("\n" + otherName + " "), std::string::npos) << list.Output;

    // The second call ends first, so its clean-up can be checked while the first is still running:
    // its own socket must go and node1.sock must stay.
    SendToLine(other, "k");
    WaitDoorExit(other);
    EXPECT_FALSE(SocketExists(first.SocketPath(otherName)));
    EXPECT_TRUE(SocketExists(first.SocketPath()));  // the first call's socket was left alone
    SendToLine(door, "k");
    WaitDoorExit(door);
    EXPECT_FALSE(SocketExists(first.SocketPath()));
}

TEST(MonitorCall, WithoutAUsableDirectoryTheCallGoesOnAndSaysWhy) {
    struct Case {
        const char* what;
        bool asNobody;  // the door runs as nobody (a BBS that is not root), MON is root's
        // A function and not a text, because the message contains paths of the fixture, which is
        // made anew for each case.
        std::string (*why)(const MonitoredCall& call);
    } cases[] = {
        {"a file where the directory should be", false,
         [](const MonitoredCall& call) { return call.MonitorDir() + ": not a directory"; }},
        {"a directory the door's user may not write", true,
         [](const MonitoredCall& call) { return call.SocketPath() + ": Permission denied"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonitoredCall call;
        DoorRunOptions options = call.StdioOptions();
        FixtureDir programs;
        if (c.asNobody) {
            // Passes over this case alone, so the case before it still counts when the tests do
            // not run as root.
            if (getuid() != 0) continue;  // only root can run the door as another user
            std::string why;
            options.Program = CopyRunnableBy(65534, VARNIX_BINARY, programs.Path, why);
            if (options.Program.empty()) GTEST_SKIP() << "cannot run the door as nobody: " << why;
            options.Uid = 65534;
            // The door, as nobody, needs to write the call's files here, so the directory is
            // opened to all. MON stays root's with mode 0755: nobody can enter it but cannot
            // create a file there, so the failure names the socket's path and not the directory.
            chmod(call.Path.c_str(), 0777);
            mkdir(call.MonitorDir().c_str(), 0755);
        } else {
            call.Write("MON", "a file where the directory should be");
        }
        DoorProcess door = StartDoor(options);
        ASSERT_TRUE(WaitForLine(door, KeyPrompt)) << LineOutput(door) << DoorStderr(door);
        // The whole of standard error is compared, so the reason must be given once and nothing
        // else may be written.
        EXPECT_EQ(DoorStderr(door), "Varnix: no monitor for this call: " + c.why(call) + "\n");
        SendToLine(door, "k");
        WaitDoorExit(door);
        EXPECT_TRUE(call.Exists("EXIT.RAN"));
        // The activity log says it too: on a BBS nobody reads the door's standard error.
        EXPECT_NE(call.Read("Varnix.LOG").find(" node 1 no monitor for this call: " + c.why(call) + "\r\n"),
                  std::string::npos)
            << call.Read("Varnix.LOG");
    }
}

// The reverse of the refused peer: the door belongs to nobody and the monitors to root. It checks
// the list, an attached monitor and a key that ends the call.
TEST(MonitorCall, RootAttachesToTheCallOfAnotherUser) {
    if (getuid() != 0) GTEST_SKIP() << "needs root, to run the door as the user nobody";
    FixtureDir programs;
    std::string why;
    MonitoredCall call;
    DoorRunOptions options = call.StdioOptions();
    options.Program = CopyRunnableBy(65534, VARNIX_BINARY, programs.Path, why);
    if (options.Program.empty()) GTEST_SKIP() << "cannot run the door as nobody: " << why;
    options.Uid = 65534;
    // The BBS's user owns the door's directory and the monitor directory.
    chmod(call.Path.c_str(), 0777);
    mkdir(call.MonitorDir().c_str(), 0700);
    // The owner is changed as well as the mode, since a directory with mode 0700 left with root
    // would keep the door from making its socket.
    ASSERT_EQ(chown(call.MonitorDir().c_str(), 65534, 65534), 0);
    DoorProcess door = StartRefusedCall(call, options);
    ProgramRun list = RunProgram({VARNIX_MONITOR_BINARY, call.MonitorDir()});
    EXPECT_EQ(list.Status, 0) << list.Output;
    // The name starts at column 10: node1 and five blanks, under the heading's NODE and six.
    EXPECT_NE(list.Output.find("\nnode1     John Smith"), std::string::npos) << list.Output;
    RawMonitor monitor;
    ASSERT_TRUE(AttachRawMonitor(monitor, call.SocketPath()));
    EXPECT_TRUE(ReadRawMonitorUntil(monitor, [](const RawMonitor& m) { return m.Report.State == "refused"; }))
        << monitor.Report.State << monitor.Refusal;
    SendRawKey(monitor, 0, ScanR, true);  // Alt+R from root's monitor acts on the call
    // Alt+R ends the call with status 2 and without the exit program, so the status and the
    // missing file together show that root's key was obeyed.
    EXPECT_EQ(WaitDoorExit(door), 2);
    EXPECT_FALSE(call.Exists("EXIT.RAN"));
}

TEST(MonitorCall, HelpVersionAndASocketsPathAlone) {
    ProgramRun run = RunProgram({VARNIX_MONITOR_BINARY, "--version"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Output, std::string("varnix-monitor ") + VARNIX_VERSION + "\n");
    run = RunProgram({VARNIX_MONITOR_BINARY, "--help"});
    EXPECT_EQ(run.Status, 0);
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the usage line.
    EXPECT_EQ(run.Output.rfind("Usage: varnix-monitor DIR ", 0), 0u) << run.Output;
    EXPECT_NE(run.Output.find("varnix-monitor SOCKET"), std::string::npos) << run.Output;

    // The socket's path, as `ls` shows it, is enough to attach.
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    MonitoredCall call;
    DoorProcess door = StartRefusedCall(call, call.StdioOptions());
    TmuxSession monitor;
    ASSERT_TRUE(StartTmux(monitor, std::string(VARNIX_MONITOR_BINARY) + " " + call.SocketPath(), call.Path, {}, 26));
    PaneRows rows = WaitForPaneText(monitor, "time left");
    ASSERT_GE(rows.size(), 26u) << Rows(rows);
    EXPECT_EQ(PaneRowText(rows, 25).find(" node1  John Smith  time left "), 0u) << Rows(rows);
    SendTmuxKeys(monitor, {"C-]"});
    int status = -1;
    ASSERT_TRUE(WaitForPaneEnd(monitor, status)) << Rows(CapturePane(monitor));
    EXPECT_EQ(status, 0);
    EXPECT_NE(Rows(CapturePane(monitor)).find("Detached; the call goes on."), std::string::npos);
    SendToLine(door, "k");
    WaitDoorExit(door);
    EXPECT_TRUE(call.Exists("EXIT.RAN"));
}

namespace {

/// Descriptors a test holds until it ends.
struct HeldDescriptors {
    // A test hands this list to MakeBusySocket and keeps the descriptors open for as long as the
    // door or the monitor runs. The destructor closes them on each way out, including a failed
    // ASSERT, which returns early.
    std::vector<int> Fds;
    ~HeldDescriptors() {
        for (int fd : Fds) close(fd);
    }
};

}  // namespace

// Puts something that the door must neither remove nor wait for at node1.sock. In each case the
// call has to greet the caller in time, listen under its process id and leave the planted entry as
// it was.
TEST(MonitorCall, ANameThatIsNotTheCallsToHaveMakesItListenByItsProcessId) {
    struct Case {
        const char* Name;
        // Returns false if the entry could not be made, which ends the test before a door is
        // started. The list takes descriptors that must stay open; the cases that make a plain
        // file, a link or a FIFO leave it empty.
        std::function<bool(const MonitoredCall&, std::vector<int>&)> Plant;  // at node1.sock
    } cases[] = {
        {"a regular file", [](const MonitoredCall& c, std::vector<int>&) {
             c.Write("MON/node1.sock", "not a socket");
             return true;
         }},
        {"a symlink to a file", [](const MonitoredCall& c, std::vector<int>&) {
             c.Write("target", "a file of the sysop's");
             return symlink((c / "target").c_str(), c.SocketPath().c_str()) == 0;
         }},
        {"a dangling symlink", [](const MonitoredCall& c, std::vector<int>&) {
             return symlink((c / "nowhere").c_str(), c.SocketPath().c_str()) == 0;
         }},
        {"a FIFO", [](const MonitoredCall& c, std::vector<int>&) { return mkfifo(c.SocketPath().c_str(), 0600) == 0; }},
        {"a listening socket whose queue is full",
         [](const MonitoredCall& c, std::vector<int>& held) { return MakeBusySocket(c.SocketPath(), held); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MonitoredCall call;
        ASSERT_EQ(mkdir(call.MonitorDir().c_str(), 0700), 0);
        HeldDescriptors held;
        ASSERT_TRUE(c.Plant(call, held.Fds));
        struct stat planted {}, after {}, own {};
        // lstat records the entry itself, not what a link points to, which also makes it work for
        // the dangling link. The inode number is compared later to tell whether the entry has been
        // replaced.
        ASSERT_EQ(lstat(call.SocketPath().c_str(), &planted), 0);
        DoorProcess door = StartDoor(call.StdioOptions());
        // The door greets the caller without waiting on what is there.
        bool greeted = WaitForLine(door, KeyPrompt, 10000);
        EXPECT_TRUE(greeted) << LineOutput(door);
        std::string ownPath = call.SocketPath("pid" + std::to_string(door.Pid));
        if (greeted) {
            EXPECT_TRUE(SocketExists(ownPath)) << DoorStderr(door);
            // The mask drops the file type and keeps the permission bits: a socket's 0140600
            // becomes 0600. If the socket is missing the value is 0, and the comparison fails
            // instead of reading an empty record.
            EXPECT_EQ(lstat(ownPath.c_str(), &own) == 0 ? own.st_mode & 07777 : 0, 0600u);
            EXPECT_EQ(lstat(call.SocketPath().c_str(), &after), 0);  // left alone
            EXPECT_EQ(after.st_ino, planted.st_ino);
            // Listening under another name is not an error, so nothing may be written, unlike the
            // cases in which the call has no monitor at all.
            EXPECT_EQ(DoorStderr(door), "");
        }
        SendToLine(door, "k");
        WaitDoorExit(door, 10000);
        EXPECT_FALSE(SocketExists(ownPath));
    }
}

TEST(MonitorCall, TheListNeitherWaitsOnABusySocketNorPassesANamesBytesToTheTerminal) {
    MonitoredCall call;
    ASSERT_EQ(mkdir(call.MonitorDir().c_str(), 0700), 0);
    HeldDescriptors held;
    // The name holds a sequence that sets a terminal's title and one that clears its screen.
    // Printed as they are, they would act on the terminal of whoever asks for the list.
    ASSERT_TRUE(MakeBusySocket(call.SocketPath("\x1b]0;owned\x07\x1b[2J"), held.Fds));
    ASSERT_TRUE(MakeBusySocket(call.SocketPath("node7"), held.Fds));
    // timeout(1) ends a monitor that would wait for ever.
    ProgramRun list = RunProgram({"timeout", "20", VARNIX_MONITOR_BINARY, call.MonitorDir()});
    // timeout exits with 124 when it has to end the program, so 0 also shows that the monitor
    // finished by itself.
    EXPECT_EQ(list.Status, 0) << list.Output;
    EXPECT_EQ(list.Output.find_first_of("\x1b\x07"), std::string::npos) << list.Output;
    // The control characters are printed as visible signs, an arrow for escape and a bullet for
    // the bell. The name is 14 characters long, more than the column of 10, so the bracket follows
    // it directly, while node7 below is padded with five blanks.
    EXPECT_NE(list.Output.find("\n\u2190]0;owned\u2022\u2190[2J("), std::string::npos) << list.Output;
    EXPECT_NE(list.Output.find("\nnode7     (" + call.SocketPath("node7") + ": busy, takes no monitor in (try again))\n"),
              std::string::npos)
        << list.Output;
    // Attaching by number goes to the same busy socket, and must give up with the same reason and
    // status 2 instead of waiting for room in the queue.
    ProgramRun attach = RunProgram({"timeout", "20", VARNIX_MONITOR_BINARY, call.MonitorDir(), "7"});
    EXPECT_EQ(attach.Status, 2) << attach.Output;
    EXPECT_EQ(attach.Output, "varnix-monitor: " + call.SocketPath("node7") + ": busy, takes no monitor in (try again)\n");
}

TEST(MonitorCall, ADirectoryThatOthersMayWriteInOrThatIsAnotherUsersGetsNoSocket) {
    struct Case {
        const char* Name;
        mode_t Mode;
        long Owner;  // -1: the test's own user
        // The text that follows the directory's path in the message. For 0777 both the group and
        // others may write, and the message expected is the one about others.
        std::string Why;
    } cases[] = {
        {"others may write", 0777, -1, ": others may write in it"},
        {"its group may write", 0770, -1, ": its group may write in it"},
        {"sticky, others may write", 01777, -1, ": others may write in it"},
        {"another user's", 0700, 65534, ": belongs to user 65534, neither this door's user nor root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Owner >= 0 && getuid() != 0) continue;  // only root gives a directory away
        MonitoredCall call;
        ASSERT_EQ(mkdir(call.MonitorDir().c_str(), 0700), 0);
        // The mode given to mkdir is cut by the umask: under 022, 0777 would become 0755 and the
        // case would test nothing. chmod sets the bits exactly, the sticky bit included.
        ASSERT_EQ(chmod(call.MonitorDir().c_str(), c.Mode), 0);
        if (c.Owner >= 0) {
            ASSERT_EQ(chown(call.MonitorDir().c_str(), uid_t(c.Owner), gid_t(c.Owner)), 0);
        }
        DoorProcess door = StartDoor(call.StdioOptions());
        ASSERT_TRUE(WaitForLine(door, KeyPrompt)) << LineOutput(door);
        EXPECT_NE(DoorStderr(door).find("no monitor for this call: " + call.MonitorDir() + c.Why), std::string::npos)
            << DoorStderr(door);
        EXPECT_FALSE(SocketExists(call.SocketPath()));
        SendToLine(door, "k");
        WaitDoorExit(door);
        // Doing without a monitor must not cost the caller the call: the key still leads to the
        // exit program.
        EXPECT_TRUE(call.Exists("EXIT.RAN"));
    }
}

TEST(MonitorCall, ACallersNameFromTheListAttachesWhereItIsUnique) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    MonitoredCall call;
    DoorProcess door = StartRefusedCall(call, call.StdioOptions());
    // The pane's command goes through a shell, so the inner quotes keep the two words together as
    // one argument. The second spelling shows that capitals do not matter.
    for (const char* name : {"'John Smith'", "'JOHN SMITH'"}) {
        TmuxSession monitor;
        ASSERT_TRUE(StartTmux(monitor, std::string(VARNIX_MONITOR_BINARY) + " MON " + name, call.Path, {}, 26));
        PaneRows rows = WaitForPaneText(monitor, "time left");
        EXPECT_EQ(PaneRowText(rows, 25).find(" node1  John Smith  time left "), 0u) << name << "\n" << Rows(rows);
        // Each round detaches and waits for the monitor to end before the next begins, and the one
        // door serves both.
        SendTmuxKeys(monitor, {"C-]"});
        int status = -1;
        ASSERT_TRUE(WaitForPaneEnd(monitor, status)) << Rows(CapturePane(monitor));
        EXPECT_EQ(status, 0) << name;
    }
    // A name no call has is still a node that is not there.
    ProgramRun none = RunProgram({VARNIX_MONITOR_BINARY, call.MonitorDir(), "Troll Tim"});
    EXPECT_EQ(none.Status, 2) << none.Output;
    SendToLine(door, "k");
    WaitDoorExit(door);
}

TEST(MonitorCall, TheLineBelowTheScreenKeepsTheWayToDetachWithALongName) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    MonitoredCall call;
    // The same caller goes into both files, in the spelling each of them uses. The full name is 32
    // characters long, 20 + 1 + 11, which leaves the line too little room for everything.
    call.WriteDorinfo("MAXIMILIAN-ALEXANDER", "WORTHINGTON");
    call.WriteList({"Maximilian-Alexander Worthington"});
    DoorProcess door = StartRefusedCall(call, call.StdioOptions());
    TmuxSession monitor;
    ASSERT_TRUE(StartTmux(monitor, std::string(VARNIX_MONITOR_BINARY) + " MON 1", call.Path, {}, 26));
    PaneRows rows = WaitForPaneText(monitor, "time left");
    std::string line = PaneRowText(rows, 25);
    size_t end = line.find_last_not_of(' ');
    ASSERT_NE(end, std::string::npos) << Rows(rows);
    // 79 and not 80: the text ends one column before the right edge, and the row's last cell stays
    // blank.
    EXPECT_EQ(line.substr(0, end + 1).size(), 79u) << line;
    // The hint is 15 characters long, so with the last character at column 78 it fills columns 64
    // to 78. Whatever is shortened to make room for the name, it must not be this.
    EXPECT_EQ(line.substr(end + 1 - 15, 15), "Ctrl+] detaches") << line;
    SendTmuxKeys(monitor, {"C-]"});
    int status = -1;
    WaitForPaneEnd(monitor, status);
    SendToLine(door, "k");
    WaitDoorExit(door);
}

}  // namespace varnix
