/*
 * Runs the tmux program once for each question or order and reads its answer from a pipe.
 * Constructing a session only prepares a private directory, a socket name and a configuration;
 * StartTmux then brings up the server with one session named "door", which the later calls
 * address. Captured output is parsed into coloured cells, and the waiting functions poll by
 * repeating whole tmux runs. The directory that holds ConfigPath also holds the server's socket
 * and the command's exit status, and goes away with the session.
 */
#include "tests/support/tmux_session.h"

#include "tests/support/door_process.h"

#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace varnix {

namespace {

constexpr int PaneColumns = 80;

struct TmuxResult {
    // Stays -1 when the pipe or fork failed or tmux did not exit normally; 127 means tmux could
    // not be executed.
    int Status = -1;
    std::string Output;
};

/// Runs tmux with args against the session's server and gives its exit
/// status and standard output.
TmuxResult RunTmux(const TmuxSession& session, const std::vector<std::string>& args) {
    TmuxResult result;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    std::string tmpDir = std::filesystem::path(session.ConfigPath).parent_path().string();
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(null, 2);
        // A test run from inside tmux must not reach the developer's server.
        unsetenv("TMUX");
        // Puts the server's socket under the session's own directory, where the destructor's
        // clean-up finds it.
        setenv("TMUX_TMPDIR", tmpDir.c_str(), 1);
        std::vector<std::string> full = {"tmux", "-L", session.Socket, "-f", session.ConfigPath};
        full.insert(full.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // These pointers reach into the strings of full, so full must not change from here on.
        for (std::string& arg : full) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execvp("tmux", argv.data());
        _exit(127);
    }
    // The parent's copy of the write end has to go, or the read loop would never see the end of
    // the output.
    close(out[1]);
    char buffer[4096];
    ssize_t count;
    // The pipe is drained before waitpid: a child with more output than the pipe holds would
    // otherwise block in write while the parent waits for it. After a failed fork the read ends at
    // once.
    while ((count = read(out[0], buffer, sizeof buffer)) != 0) {
        if (count < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.Output.append(buffer, size_t(count));
    }
    close(out[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.Status = WEXITSTATUS(status);
    return result;
}

/// Applies one SGR sequence's parameters to the colours of the cells that follow.
void ApplyRendition(const std::string& parameters, int& foreground, int& background) {
    std::vector<int> codes;
    int value = 0;
    bool any = false;
    // The added ";" closes the last parameter. An empty parameter counts as 0, so a bare ESC [ m
    // gives the single code 0 and resets both colours, while "1;91" gives 1, which is ignored, and
    // 91, which sets foreground 9.
    for (char c : parameters + ";") {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            any = true;
        } else {
            codes.push_back(any ? value : 0);
            value = 0;
            any = false;
        }
    }
    for (size_t i = 0; i < codes.size(); ++i) {
        int code = codes[i];
        if (code == 0) {
            foreground = background = -1;
        } else if (code >= 30 && code <= 37) {
            foreground = code - 30;
        } else if (code >= 90 && code <= 97) {
            foreground = code - 90 + 8;
        } else if (code == 39) {
            foreground = -1;
        } else if (code >= 40 && code <= 47) {
            background = code - 40;
        } else if (code >= 100 && code <= 107) {
            background = code - 100 + 8;
        } else if (code == 49) {
            background = -1;
        } else if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
            (code == 38 ? foreground : background) = codes[i + 2];
            // Steps over the arguments so they are not taken for codes of their own: in "38;5;4"
            // the 4 is the foreground, and the loop goes on behind it.
            i += 2;
        } else if ((code == 38 || code == 48) && i + 4 < codes.size() && codes[i + 1] == 2) {
            i += 4;  // direct colour: not one of the 16
        }
    }
}

// Splits one captured line into cells, one for each UTF-8 character. The colours are passed by
// reference and hold on after the line, and a line shorter than 80 cells is filled up with blanks
// in the default colours.
std::vector<PaneCell> ParseLine(const std::string& line, int& foreground, int& background) {
    std::vector<PaneCell> cells;
    for (size_t at = 0; at < line.size();) {
        unsigned char byte = (unsigned char)line[at];
        if (byte == 0x1B) {
            size_t end = at + 1;
            // A CSI sequence runs to its first byte from 0x40 to 0x7E, and only a final "m"
            // changes colours. Any other escape is skipped as two bytes, and an unfinished
            // sequence uses up the rest of the line.
            if (end < line.size() && line[end] == '[') {
                ++end;
                while (end < line.size() && ((unsigned char)line[end] < 0x40 || (unsigned char)line[end] > 0x7E)) ++end;
                if (end < line.size() && line[end] == 'm')
                    ApplyRendition(line.substr(at + 2, end - at - 2), foreground, background);
            }
            at = end + 1;
            continue;
        }
        // The lead byte gives the length of the character: 0xE2, for example, starts one of three
        // bytes.
        size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        PaneCell cell;
        cell.Glyph = line.substr(at, length);
        cell.Foreground = foreground;
        cell.Background = background;
        cells.push_back(cell);
        at += length;
    }
    while (cells.size() < size_t(PaneColumns)) cells.push_back(PaneCell{" ", -1, -1});
    return cells;
}

/// Where the shell in the pane writes the command's exit status.
std::string StatusPathOf(const TmuxSession& session) {
    return (std::filesystem::path(session.ConfigPath).parent_path() / "pane.status").string();
}

}  // namespace

TmuxSession::TmuxSession() {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test programs apart, the counter the sessions within one
    // program.
    Socket = "varnix-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    char pattern[] = "/tmp/varnix-tmux.XXXXXX";
    const char* dir = mkdtemp(pattern);
    ConfigPath = std::string(dir ? dir : "/tmp") + "/tmux.conf";
    // The pane stays after its program has ended; no status line takes a row.
    std::ofstream(ConfigPath) << "set -g remain-on-exit on\n"
                                 "set -g status off\n"
                                 "set -g history-limit 100\n";
}

TmuxSession::~TmuxSession() {
    // The panes' programs may have run under libfaketime.
    std::string panePids = RunTmux(*this, {"list-panes", "-a", "-F", "#{pane_pid}"}).Output;
    // The process ids had to be listed first, since a killed server can no longer name them.
    RunTmux(*this, {"kill-server"});
    for (size_t at = 0; at < panePids.size();) {
        size_t end = panePids.find('\n', at);
        if (end == std::string::npos) end = panePids.size();
        long pid = std::atol(panePids.substr(at, end - at).c_str());
        if (pid > 0) RemoveFakeTimeState(pid_t(pid));
        at = end + 1;
    }
    std::error_code ignored;
    std::filesystem::path dir = std::filesystem::path(ConfigPath).parent_path();
    // ConfigPath lies directly in /tmp when mkdtemp failed, and that directory must not be
    // removed.
    if (dir != "/tmp") std::filesystem::remove_all(dir, ignored);
}

bool TmuxAvailable() {
    TmuxSession probe;
    // Asking for the version needs no running server; a missing tmux shows as status 127.
    return RunTmux(probe, {"-V"}).Status == 0;
}

bool StartTmux(TmuxSession& session, const std::string& command, const std::string& workDir,
               const std::vector<std::pair<std::string, std::string>>& env, int rows) {
    std::vector<std::string> args = {"new-session", "-d", "-x", "80", "-y", std::to_string(rows), "-s", "door",
                                     "-c", workDir};
    for (const auto& [name, value] : env) {
        args.push_back("-e");
        args.push_back(name + "=" + value);
    }
    // The shell that runs the command keeps its status as well: tmux now and
    // then marks a pane dead without ever filling in its exit status.
    args.push_back(command + "; echo $? > '" + StatusPathOf(session) + "'");
    session.Running = RunTmux(session, args).Status == 0;
    return session.Running;
}

void SendTmuxKeys(const TmuxSession& session, const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "door"};
    args.insert(args.end(), keys.begin(), keys.end());
    RunTmux(session, args);
}

std::string PaneFormat(const TmuxSession& session, const std::string& format) {
    TmuxResult result = RunTmux(session, {"display-message", "-p", "-t", "door", format});
    if (!result.Output.empty() && result.Output.back() == '\n') result.Output.pop_back();
    return result.Output;
}

long PanePid(const TmuxSession& session) {
    std::string pid = PaneFormat(session, "#{pane_pid}");
    return pid.empty() ? -1 : std::atol(pid.c_str());
}

bool PaneEnded(const TmuxSession& session, int& status) {
    TmuxResult result = RunTmux(session, {"display-message", "-p", "-t", "door",
                                          "#{pane_dead} #{pane_dead_status}"});
    // Needs a leading "1 ", so a living pane and a failed tmux run both count as not ended, and
    // status stays untouched.
    if (result.Status != 0 || result.Output.rfind("1 ", 0) != 0) return false;
    // The shell's record first: tmux may mark a pane dead before it has
    // collected the status.
    std::ifstream in(StatusPathOf(session));
    std::string text;
    if (std::getline(in, text) && !text.empty() && text[0] >= '0' && text[0] <= '9') {
        status = std::atoi(text.c_str());
        return true;
    }
    // Reached when the shell left no record, as after a command begun with exec, which replaces
    // the shell before its echo. "1 3" gives status 3; "1 " without a digit gives false, so a
    // polling caller asks again.
    if (result.Output.size() < 3 || result.Output[2] < '0' || result.Output[2] > '9') return false;
    status = std::atoi(result.Output.c_str() + 2);
    return true;
}

PaneRows CapturePane(const TmuxSession& session) {
    // -e colours, -N trailing blanks kept, -S - from the start of the history.
    TmuxResult result = RunTmux(session, {"capture-pane", "-p", "-e", "-N", "-S", "-", "-t", "door"});
    PaneRows rows;
    // Declared outside the loop because a row that opens without a colour sequence continues in
    // the colours of the row before.
    int foreground = -1;
    int background = -1;
    size_t start = 0;
    const std::string& text = result.Output;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        rows.push_back(ParseLine(text.substr(start, end - start), foreground, background));
        start = end + 1;
    }
    return rows;
}

std::string PaneRowText(const PaneRows& rows, size_t row) {
    std::string text;
    if (row >= rows.size()) return text;
    for (const PaneCell& cell : rows[row]) text += cell.Glyph;
    return text;
}

PaneRows WaitForPaneText(const TmuxSession& session, const std::string& text, int timeoutMs) {
    PaneRows rows;
    // Counts only the pauses, not the time the tmux runs take, so the real wait can exceed
    // timeoutMs. A timeout of 0 still captures once. The text must lie within a single row; one
    // that wraps is not found.
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        rows = CapturePane(session);
        for (size_t row = 0; row < rows.size(); ++row)
            if (PaneRowText(rows, row).find(text) != std::string::npos) return rows;
        poll(nullptr, 0, 50);
    }
    return rows;
}

bool WaitForPaneEnd(const TmuxSession& session, int& status, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        if (PaneEnded(session, status)) return true;
        poll(nullptr, 0, 50);
    }
    // Asks once more for the pane's state, so that a failing test shows on standard error what
    // tmux last knew.
    TmuxResult last = RunTmux(session, {"display-message", "-p", "-t", "door",
                                        "#{pane_dead} #{pane_dead_status} #{pane_dead_signal} #{pane_pid}"});
    std::fprintf(stderr, "the pane has not ended: [%s]\n", last.Output.c_str());
    return false;
}

}  // namespace varnix
