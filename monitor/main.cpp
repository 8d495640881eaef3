// varnix-monitor: the sysop's screen and keys for a call that runs without
// a local display. `varnix-monitor DIR` lists the calls listening in DIR
// (the door's VARNIX_MONITOR setting); `varnix-monitor DIR NODE`, or the
// socket's path alone, attaches to one of them: the call's 80 x 25 screen
// drawn as the door draws it on its own terminal, a line about the call below
// it, and the sysop's keys.
//
// What reaches this terminal is drawn from a screen model of the monitor's
// own, filled from the cells the door sends; the caller's bytes never pass.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/keyboard.h"
#include "console/local_console.h"
#include "monitor/monitor_client.h"
#include "monitor/monitor_protocol.h"
#include "console/sysop_terminal.h"
#include "web/web_monitor.h"

namespace varnix {

namespace {

// The door's statuses, as every program of the package has them: 0 for the
// usage text (and a listing, a detach, a call that has ended), 2 for every
// other way out, here a monitor that cannot list or attach.
constexpr int DoneExit = 0;
constexpr int FailureExit = 2;

constexpr uint8_t DetachKey = 0x1D;  // Ctrl+], as telnet has it
constexpr uint8_t AltJScan = 36;
constexpr int NeededRows = ScreenRows + 1;  // the screen and the line below it
constexpr int WaitMilliseconds = 50;
/// How long a listing waits for a call's report.
constexpr int ListAnswerMilliseconds = 2000;

const char* const UsageText =
    "Usage: varnix-monitor DIR          list the calls running in DIR\n"
    "       varnix-monitor DIR NODE     attach to one (NODE: 3 for node3.sock, a node\n"
    "                                   or a caller's name as the list shows it, or\n"
    "                                   a socket's path)\n"
    "       varnix-monitor SOCKET       attach to the call listening on SOCKET\n"
    "                                   (DIR/node3.sock)\n"
    "       varnix-monitor --web [ADDRESS:]PORT DIR\n"
    "                                   the calls of DIR in a browser (127.0.0.1\n"
    "                                   unless ADDRESS is given; see the manual)\n"
    "       varnix-monitor --help | --version\n"
    "\n"
    "DIR is the directory the door's VARNIX_MONITOR setting names. Attached, the\n"
    "keys are the sysop's keys of the call: Alt+C chat (ESC ends it), Alt+H hang\n"
    "up, Alt+R or Alt+X return to the BBS, Alt+- and Alt+= take and give a minute;\n"
    "other keys type as on the door's own keyboard. Ctrl+] detaches. Root may\n"
    "attach to the call of any user; anyone else to calls of that user and root.\n"
    "\n"
    "Exit status: 0 after a listing, a detach or the call's end, and for --help\n"
    "and --version; 2 when the monitor cannot list or attach. See varnix-monitor(1).\n";

/// A CP437 text as the PC shows it, never as bytes for the terminal to act on.
std::string Glyphs(const std::string& text, size_t limit) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < limit; ++i) out += Cp437Glyph(uint8_t(text[i]));
    return out;
}

/// A path or a message that names one, as glyphs: a file name may hold any
/// byte but "/" and NUL, escape sequences included.
std::string Shown(const std::string& text) { return Glyphs(text, text.size()); }

/// The characters of a UTF-8 text.
size_t GlyphCount(const std::string& text) {
    size_t count = 0;
    for (char byte : text) count += (uint8_t(byte) & 0xC0) != 0x80;
    return count;
}

/// Pads a text of plain ASCII or glyphs to width characters.
std::string Padded(const std::string& glyphs, size_t characters, size_t width) {
    return characters >= width ? glyphs : glyphs + std::string(width - characters, ' ');
}

/// The first characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t characters) {
    size_t count = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if ((uint8_t(text[at]) & 0xC0) != 0x80 && count++ == characters) return text.substr(0, at);
    }
    return text;
}

std::string MinutesAndSeconds(int32_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", int(seconds / 60), int(seconds % 60));
    return text;
}

std::string SocketPathFor(const std::string& directory, const std::string& node) {
    if (node.find('/') != std::string::npos) return node;
    bool digits = !node.empty() && node.find_first_not_of("0123456789") == std::string::npos;
    if (digits) return directory + "/node" + node + ".sock";
    if (node.size() > 5 && node.compare(node.size() - 5, 5, ".sock") == 0) return directory + "/" + node;
    return directory + "/" + node + ".sock";
}

/// Waits for the first frame of the given type; false when none came in time
/// or the call refused the monitor (payload then says why).
bool AwaitFrame(MonitorConnection& connection, char wanted, std::string& payload, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += WaitMilliseconds) {
        char type = 0;
        FrameTake take;
        while ((take = TakeFrame(connection.Input, type, payload)) == FrameTake::Whole)
            if (type == wanted || type == RefusedFrame) return type == wanted;
        if (take == FrameTake::Bad || connection.Ended) break;
        WaitForCall(connection, WaitMilliseconds);
    }
    payload.clear();
    return false;
}

/// The report of the call listening on path; false when it gives none.
bool AskReport(const std::string& path, CallReport& report) {
    MonitorConnection connection;
    if (!OpenMonitorConnection(connection, path).empty()) return false;
    std::string payload;
    SendMonitorFrame(connection, HelloFrame, std::string(1, ListHello));
    bool answered = AwaitFrame(connection, ReportFrame, payload, ListAnswerMilliseconds) && ReadReport(payload, report);
    CloseMonitorConnection(connection);
    return answered;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

/// The sockets of the calls in directory whose caller is named `name` (as
/// the NAME column shows it, letter case aside).
std::vector<std::string> SocketsOfCaller(const std::string& directory, const std::string& name) {
    std::string failure;
    std::vector<std::string> found;
    for (const std::string& path : MonitorSocketsIn(directory, failure)) {
        CallReport report;
        if (AskReport(path, report) && SameNameIgnoringCase(report.Name, name)) found.push_back(path);
    }
    return found;
}

int ListCalls(const std::string& directory) {
    std::string failure;
    std::vector<std::string> paths = MonitorSocketsIn(directory, failure);
    if (!failure.empty()) {
        std::fprintf(stderr, "varnix-monitor: %s\n", Shown(failure).c_str());
        return FailureExit;
    }
    std::vector<std::string> rows;
    for (const std::string& path : paths) {
        MonitorConnection connection;
        // Another user may have named a file there to speak to this terminal.
        std::string name = path.substr(path.rfind('/') + 1);
        name = Glyphs(name.substr(0, name.size() - 5), name.size());
        std::string failure = OpenMonitorConnection(connection, path);
        if (!failure.empty()) {
            // A stale socket is no call; any other failure is shown.
            if (failure.rfind("nobody listens", 0) != 0)
                rows.push_back(Padded(name, GlyphCount(name), 10) + "(" + Shown(failure) + ")");
            continue;
        }
        CallReport report;
        std::string payload;
        SendMonitorFrame(connection, HelloFrame, std::string(1, ListHello));
        bool answered = AwaitFrame(connection, ReportFrame, payload, ListAnswerMilliseconds) &&
                        ReadReport(payload, report);
        CloseMonitorConnection(connection);
        if (!answered) {
            rows.push_back(Padded(name, GlyphCount(name), 10) +
                           (payload.empty() ? "(no answer)" : "(refused: " + Glyphs(payload, 100) + ")"));
            continue;
        }
        size_t nameLength = std::min<size_t>(report.Name.size(), 30);
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%9s %6d  ", MinutesAndSeconds(report.SecondsLeft).c_str(),
                      int(report.IdleSeconds));
        rows.push_back(Padded(name, GlyphCount(name), 10) + Padded(Glyphs(report.Name, 30), nameLength, 30) +
                       numbers + Glyphs(report.State, 40));
    }
    if (rows.empty()) {
        std::printf("No call is running in %s.\n", Shown(directory).c_str());
        return DoneExit;
    }
    std::printf("%-10s%-30s%9s %6s  %s\n", "NODE", "NAME", "TIME LEFT", "IDLE", "STATE");
    for (const std::string& row : rows) std::printf("%s\n", row.c_str());
    return DoneExit;
}

/// The line below the screen: the call, its caller, time left and idle
/// time, then the call's state and how to detach, or a note in their place.
/// The line fits in ScreenColumns - 1 characters whatever the name and the
/// state: they are cut, never the way to detach or the note.
std::string LineBelow(const CallReport& report, const std::string& note) {
    std::string line = " " + Glyphs(report.Node, 12) + "  " + Glyphs(report.Name, 24) + "  time left " +
                       MinutesAndSeconds(report.SecondsLeft) + "  idle " +
                       std::to_string(report.IdleSeconds) + " s  ";
    if (!note.empty()) line += note;
    std::string tail = note.empty() ? "  Ctrl+] detaches" : "";
    if (note.empty()) line += Glyphs(report.State, 24);
    size_t room = ScreenColumns - 1 - tail.size();
    return FirstCharacters(line, room) + tail;
}

std::string TooSmallText(int rows, int columns) {
    return "The terminal is " + std::to_string(columns) + " x " + std::to_string(rows) +
           ": too small.\r\nThe monitor needs " + std::to_string(ScreenColumns) + " x " +
           std::to_string(NeededRows) + ".\r\nCtrl+] detaches.\r\n";
}

struct Attachment {
    TextScreen CallScreen;  ///< the door's screen as its frames have built it
    bool HaveImage = false;
    CallReport Report;
    std::string Refusal;
    bool Broken = false;
};

void TakeCallFrames(MonitorConnection& connection, Attachment& attachment) {
    char type = 0;
    std::string payload;
    FrameTake take;
    while ((take = TakeFrame(connection.Input, type, payload)) == FrameTake::Whole) {
        if (type == ImageFrame) {
            attachment.HaveImage = ApplyImage(attachment.CallScreen, payload);
        } else if (type == ChangesFrame && attachment.HaveImage) {
            attachment.HaveImage = ApplyChanges(attachment.CallScreen, payload);
        } else if (type == ReportFrame) {
            ReadReport(payload, attachment.Report);
        } else if (type == RefusedFrame) {
            attachment.Refusal = payload;
        }
    }
    if (take == FrameTake::Bad) attachment.Broken = true;
}

int Attach(const std::string& path) {
    MonitorConnection connection;
    Attachment attachment;
    std::string failure = Shown(OpenMonitorConnection(connection, path));
    std::string image;
    if (failure.empty()) {
        // A call that refuses has said why before it closed: that is read
        // even when the hello could not go out any more.
        SendMonitorFrame(connection, HelloFrame, std::string(1, AttachHello));
        if (!AwaitFrame(connection, ImageFrame, image, ListAnswerMilliseconds))
            failure = image.empty() ? Shown(path) + ": the call does not answer" : "refused: " + Glyphs(image, 200);
    }
    int rows = 0, columns = 0;
    if (failure.empty() && (!TerminalSize(0, rows, columns) || !TerminalSize(1, rows, columns)))
        failure = "standard input and output must be a terminal to attach";
    if (!failure.empty()) {
        std::fprintf(stderr, "varnix-monitor: %s\n", failure.c_str());
        return FailureExit;
    }
    attachment.HaveImage = ApplyImage(attachment.CallScreen, image);

    OpenSysopTerminalOn(0, 1);
    std::string note, lineShown;
    std::chrono::steady_clock::time_point lineDrawn;
    bool tooSmall = false, detached = false;
    int shownRows = 0, shownColumns = 0;
    while (!detached) {
        WaitForCall(connection, WaitMilliseconds);
        TakeCallFrames(connection, attachment);
        if (!attachment.Refusal.empty() || attachment.Broken) break;

        PcKey key;
        while (!detached && LocalKeyWaiting() && TakeLocalKey(key)) {
            if (key.Ascii == DetachKey) {
                detached = true;
            } else if (key.AltHeld && key.Scan == AltJScan) {
                note = "Alt+J: not offered here";
            } else {
                note.clear();
                SendMonitorFrame(connection, KeyFrame, KeyPayload(key));
            }
        }
        // The terminal has closed: the call goes on without this monitor.
        if (SysopKeyboardFd() < 0 || !SysopScreenDrawn()) detached = true;

        if (TerminalSize(1, rows, columns) && (rows < NeededRows || columns < ScreenColumns)) {
            if (!tooSmall || rows != shownRows || columns != shownColumns)
                ShowInsteadOfSysopScreen(TooSmallText(rows, columns));
            tooSmall = true;
            shownRows = rows;
            shownColumns = columns;
        } else if (attachment.HaveImage) {
            if (tooSmall) lineShown.clear();
            tooSmall = false;
            std::memcpy(LocalScreen().Cells, attachment.CallScreen.Cells, sizeof LocalScreen().Cells);
            SetLocalCursor(attachment.CallScreen.CursorRow, attachment.CallScreen.CursorColumn);
            SetLocalCursorVisible(attachment.CallScreen.CursorVisible);
            DrawSysopScreen();
            if (rows != shownRows || columns != shownColumns) lineShown.clear();  // repainted whole
            shownRows = rows;
            shownColumns = columns;
            // One column short of the edge, so that the terminal never wraps or scrolls.
            std::string line = FirstCharacters(LineBelow(attachment.Report, note), ScreenColumns - 1);
            // Drawn again each second as well: a repaint after SIGCONT clears it.
            auto now = std::chrono::steady_clock::now();
            if (line != lineShown || now - lineDrawn >= std::chrono::seconds(1)) {
                DrawSysopLineBelow(line);
                lineDrawn = now;
            }
            lineShown = line;
        }
        if (connection.Ended) break;
    }
    CloseMonitorConnection(connection);
    CloseSysopTerminal();
    std::printf("\n");
    if (!attachment.Refusal.empty()) {
        std::fprintf(stderr, "varnix-monitor: refused: %s\n", Glyphs(attachment.Refusal, 200).c_str());
        return FailureExit;
    }
    if (attachment.Broken) {
        std::fprintf(stderr, "varnix-monitor: %s does not speak the monitor protocol\n", Shown(path).c_str());
        return FailureExit;
    }
    std::printf(detached ? "Detached; the call goes on.\n" : "The call has ended.\n");
    return DoneExit;
}

}  // namespace

int Main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--web") return RunWebMonitor(args);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args.size() > 2) {
        std::fputs(UsageText, args.size() > 2 ? stderr : stdout);
        return args.size() > 2 ? FailureExit : DoneExit;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("varnix-monitor %s\n", VARNIX_VERSION);
        return std::fflush(stdout) == 0 ? DoneExit : FailureExit;
    }
    // A socket's path alone, as a listing of the directory shows it: attach.
    if (args.size() == 1 && IsSocketFile(args[0])) return Attach(args[0]);
    std::string directory = args[0];
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (args.size() == 1) return ListCalls(directory);
    std::string path = SocketPathFor(directory, args[1]);
    // No socket of that node: the caller's name from the NAME column, where
    // one call alone has it.
    if (!IsSocketFile(path) && args[1].find('/') == std::string::npos) {
        std::vector<std::string> calls = SocketsOfCaller(directory, args[1]);
        if (calls.size() == 1) return Attach(calls.front());
        if (calls.size() > 1) {
            std::fprintf(stderr, "varnix-monitor: %zu calls in %s are %s's: give the node (varnix-monitor %s lists them)\n",
                         calls.size(), Shown(directory).c_str(), Shown(args[1]).c_str(), Shown(directory).c_str());
            return FailureExit;
        }
    }
    return Attach(path);
}

}  // namespace varnix

int main(int argc, char** argv) { return varnix::Main(argc, argv); }
