// A real terminal for the sysop's screen: a detached tmux session of 80 x 25
// on a tmux server of the test's own (a socket name no other test uses), and
// what its pane shows, read back as rows of cells with their colours.
//
// The session keeps its pane after the program in it has ended, so the last
// screen a program left can still be read, together with its exit status.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varnix {

struct TmuxSession {
    std::string Socket;      ///< the -L name of this session's server
    std::string ConfigPath;  ///< the server's configuration file
    bool Running = false;

    TmuxSession();
    ~TmuxSession();  ///< kills the server
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;
};

/// Starts command (a shell command line) in workDir, in a pane of 80 x rows
/// without a status line, with env added to its environment. False when
/// tmux could not start it.
bool StartTmux(TmuxSession& session, const std::string& command, const std::string& workDir,
               const std::vector<std::pair<std::string, std::string>>& env = {}, int rows = 25);

/// tmux key names or literal texts, as `tmux send-keys` takes them ("M-h", "Enter", "y").
void SendTmuxKeys(const TmuxSession& session, const std::vector<std::string>& keys);

/// A tmux format ("#{pane_title}") as the pane has it, without the line end.
std::string PaneFormat(const TmuxSession& session, const std::string& format);

/// The process id of the program in the pane (start it with `exec` to have
/// the shell's place); -1 when tmux cannot say.
long PanePid(const TmuxSession& session);

/// Whether the program in the pane has ended; its exit status into status.
bool PaneEnded(const TmuxSession& session, int& status);

/// One cell as the pane shows it: its glyph (UTF-8) and its colours as
/// ANSI colour numbers 0-15, -1 for the terminal's default.
struct PaneCell {
    std::string Glyph = " ";
    int Foreground = -1;
    int Background = -1;
};

using PaneRows = std::vector<std::vector<PaneCell>>;

/// The pane's rows from the first line of its history on, each 80 cells.
/// The first 25 are the screen a program drew as long as it has not
/// scrolled the terminal itself.
PaneRows CapturePane(const TmuxSession& session);

/// The glyphs of a row as one UTF-8 text (all 80 cells).
std::string PaneRowText(const PaneRows& rows, size_t row);

/// Waits (at most timeoutMs) until some row of the pane holds text; gives
/// the capture that did, or the last one.
PaneRows WaitForPaneText(const TmuxSession& session, const std::string& text, int timeoutMs = 10000);

/// Waits (at most timeoutMs) for the program in the pane to end; false if it
/// is still running.
bool WaitForPaneEnd(const TmuxSession& session, int& status, int timeoutMs = 10000);

/// Whether tmux can be run here.
bool TmuxAvailable();

}  // namespace varnix
