// The sysop's terminal (see sysop_terminal.h) and the door's ending signals.
//
// How a signal becomes the ending: the handler of SIGTERM, SIGINT, SIGQUIT
// and SIGHUP (OnEndingSignal) does no work. It notes the signal and writes
// one byte to the self-pipe (os/ending_signal.h), or, for a SIGHUP while the
// caller's line is open and no shell has the terminal, marks the line hung
// up. The door's waits poll that pipe beside what they wait on (the wait
// loop, the line's wait for room, the shell's wait) and its long loops ask
// for the note at short intervals; where it is found, EndIfSignalled runs
// EndFromSignal there, outside any handler: the shell and its jobs ended,
// the monitors closed, both terminals and the line given back, then the
// status set by EndSignalsWithStatus or the signal's own default action.
#include "console/sysop_terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cp437.h"
#include "os/ending_signal.h"
#include "os/process.h"
#include "line/serial_link.h"

namespace varnix {

namespace {

/// ANSI colour number of each PC colour (the same swap as the other way).
const uint8_t AnsiColourOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

/// What gives the terminal back its normal look: CAN first, which ends any
/// sequence a signal cut off halfway, then colours reset, the cursor shown
/// and put on a line of its own below the 25 rows of the screen (the line
/// feed starts at column 1, whatever the terminal's output translation).
const char RestoreBytes[] = "\x18\x1b[0m\x1b[?25h\x1b[25;1H\n";

/// Unchanged cells, up to this many, are drawn again rather than skipped
/// with a cursor position, which costs more bytes.
constexpr int RedrawGap = 4;

/// Clears the terminal before a full repaint: a terminal larger than the
/// screen keeps nothing of what was there before.
const char ClearBytes[] = "\x1b[0m\x1b[H\x1b[2J";

struct SysopTerminal {
    bool Open = false;
    int ScreenFd = -1;       ///< -1 when nothing is drawn
    bool ScreenLost = false; ///< a write failed: the terminal is gone
    int KeyboardFd = -1;     ///< -1 when there is no keyboard
    bool KeyboardEnded = false;
    bool Raw = false;        ///< the keyboard is in raw mode now
    bool Suspended = false;  ///< a shell has the terminal
    termios Saved{};         ///< the keyboard's modes as the door found them
    pid_t Owner = -1;        ///< the process that took the terminal
};

SysopTerminal Terminal;
TerminalPicture Picture;

// What the signal handlers may act on: set only after the fields above that
// they read are in place.
volatile sig_atomic_t ScreenArmed = 0;
volatile sig_atomic_t KeyboardArmed = 0;
// The keyboard's modes as found are saved: an ending signal puts them back,
// raw mode or not (a shell may have left it in any).
volatile sig_atomic_t KeyboardTaken = 0;
// A shell has the terminal.
volatile sig_atomic_t ShellHasTerminal = 0;

// What is given back with the terminal (SetTerminalCompanion).
void (*CompanionOrderly)() = nullptr;
void (*volatile CompanionFromSignal)() = nullptr;
// The exit status an ending signal ends the door with; -1: the signal's own
// default action.
volatile sig_atomic_t SignalExitStatus = -1;
// Set by SIGWINCH and SIGCONT: the terminal may show something else now, and
// after a stop whoever stopped the door may have changed its modes.
volatile sig_atomic_t RepaintAsked = 0;
volatile sig_atomic_t ModesLost = 0;

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= size_t(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // An ending signal wakes the wait and ends the door here.
            pollfd ready[2] = {{fd, POLLOUT, 0}, {EndingSignalFd(), POLLIN, 0}};
            int answer = poll(ready, 2, 2000);
            EndIfSignalled();
            if (answer > 0 && !(ready[0].revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
        }
        return false;
    }
    return true;
}

/// Writes to the sysop's screen; a terminal that takes no more is given up.
void WriteScreen(const std::string& bytes) {
    if (Terminal.ScreenFd < 0 || Terminal.ScreenLost || bytes.empty()) return;
    if (!WriteAll(Terminal.ScreenFd, bytes.data(), bytes.size())) {
        ScreenArmed = 0;
        Terminal.ScreenLost = true;
    }
}

/// Every key byte as it is typed: no line editing, echo, signals from keys,
/// flow control or CR/LF translation. Output processing stays as it was, so
/// a message on standard error still starts its lines at the left.
bool EnterRawMode() {
    termios raw = Terminal.Saved;
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    Terminal.Raw = tcsetattr(Terminal.KeyboardFd, TCSANOW, &raw) == 0;
    KeyboardArmed = Terminal.Raw ? 1 : 0;
    return Terminal.Raw;
}

void LeaveRawMode() {
    KeyboardArmed = 0;
    if (Terminal.Raw) tcsetattr(Terminal.KeyboardFd, TCSANOW, &Terminal.Saved);
    Terminal.Raw = false;
}

/// Acts on what SIGWINCH and SIGCONT noted.
void CatchUpAfterSignals() {
    if (Terminal.Suspended) return;
    if (ModesLost) {
        ModesLost = 0;
        if (Terminal.KeyboardFd >= 0 && !Terminal.KeyboardEnded) EnterRawMode();
    }
    if (RepaintAsked) {
        RepaintAsked = 0;
        if (Terminal.ScreenFd >= 0) {
            WriteScreen(ClearBytes);
            Picture = TerminalPicture{};
        }
    }
}

/// The restore that signals and exit share; only async-signal-safe calls.
void GiveBackFromSignal() {
    if (CompanionFromSignal) CompanionFromSignal();
    if (Terminal.Owner != getpid()) return;
    if (ScreenArmed) {
        ScreenArmed = 0;
        ssize_t ignored = write(Terminal.ScreenFd, RestoreBytes, sizeof RestoreBytes - 1);
        (void)ignored;
    }
    if (KeyboardArmed || KeyboardTaken) {
        KeyboardArmed = 0;
        KeyboardTaken = 0;
        tcsetattr(Terminal.KeyboardFd, TCSANOW, &Terminal.Saved);
    }
}

/// The ending signals' handler: the note and the pipe's byte, nothing more
/// (os/ending_signal.h). A SIGHUP while the caller's line is open and no
/// shell has the terminal is the caller hanging up instead: the carrier
/// watch ends the call in order.
void OnEndingSignal(int signalNumber) {
    int savedErrno = errno;
    if (signalNumber == SIGHUP && SerialDescriptor() >= 0 && !ShellHasTerminal)
        SerialNoteHangup();
    else
        NoteEndingSignal(signalNumber);
    errno = savedErrno;
}

/// The ending, run where the door found the note (EndIfSignalled): the
/// shell ended first (it gives the terminal back to the door's group), the
/// monitors closed in order, both terminals and the line given back, then
/// the status set for the signals or the signal's default action.
void EndFromSignal(int signalNumber) {
    // Setting a terminal's modes from outside its foreground group would stop
    // the door (SIGTTOU) instead of ending it.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    EndCommandInterpreterFromSignal();
    if (CompanionOrderly) CompanionOrderly();
    GiveBackFromSignal();
    SerialRestoreFromSignal();
    if (SignalExitStatus >= 0) _exit(SignalExitStatus);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signalNumber);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);  // a default action that did not end the door
}

void OnWindowChange(int) { RepaintAsked = 1; }

void Install(int signalNumber, void (*handler)(int), bool unlessIgnored);

/// SIGTSTP: the terminal is given its modes and look back for whoever has it
/// while the door is stopped; the door then stops as the signal's default
/// action would, and takes the terminal again (raw, repainted) once it is
/// continued.
void OnStop(int) {
    int savedErrno = errno;
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
    if (Terminal.Owner == getpid() && !ShellHasTerminal) {
        if (ScreenArmed) {
            ssize_t ignored = write(Terminal.ScreenFd, RestoreBytes, sizeof RestoreBytes - 1);
            (void)ignored;
        }
        if (KeyboardArmed) tcsetattr(Terminal.KeyboardFd, TCSANOW, &Terminal.Saved);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    sigaction(SIGTSTP, &dflt, nullptr);
    raise(SIGTSTP);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stopped here until SIGCONT
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    Install(SIGTSTP, OnStop, false);
    ModesLost = 1;
    RepaintAsked = 1;
    errno = savedErrno;
}

void OnContinue(int) {
    ModesLost = 1;
    RepaintAsked = 1;
}

void Install(int signalNumber, void (*handler)(int), bool unlessIgnored) {
    struct sigaction old {};
    sigaction(signalNumber, nullptr, &old);
    // A signal the BBS (or nohup) set to be ignored stays ignored.
    if (unlessIgnored && old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

void InstallRestoreOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    OpenEndingSignalPipe();
    SetEndingWork(EndFromSignal);
    Install(SIGTERM, OnEndingSignal, true);
    Install(SIGINT, OnEndingSignal, true);
    Install(SIGHUP, OnEndingSignal, true);
    Install(SIGQUIT, OnEndingSignal, true);
    Install(SIGWINCH, OnWindowChange, false);
    Install(SIGCONT, OnContinue, false);
    Install(SIGTSTP, OnStop, true);
    std::atexit([] {
        EndIfSignalled();  // a signal that came on the way out ends the door as its own
        if (Terminal.Owner == getpid()) CloseSysopTerminal();
    });
}

void AppendCursorPosition(std::string& out, int row0, int column0) {
    out += "\x1b[" + std::to_string(row0 + 1) + ";" + std::to_string(column0 + 1) + "H";
}

bool SameCell(const ScreenCell& a, const ScreenCell& b) {
    return a.Character == b.Character && a.Attribute == b.Attribute;
}

/// Whether a cell of row after column0, within RedrawGap, differs from the picture.
bool ChangeFollows(const TerminalPicture& picture, const TextScreen& screen, int row, int column0) {
    for (int column = column0 + 1; column <= column0 + RedrawGap && column < ScreenColumns; ++column)
        if (!SameCell(picture.Cells[row][column], screen.Cells[row][column])) return true;
    return false;
}

}  // namespace

std::string AttributeSequence(uint8_t attribute) {
    int foreground = attribute & 0x0F;
    int background = attribute >> 4;
    int fg = (foreground < 8 ? 30 : 90) + AnsiColourOfPc[foreground & 7];
    int bg = (background < 8 ? 40 : 100) + AnsiColourOfPc[background & 7];
    return "\x1b[" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

std::string ScreenUpdateBytes(TerminalPicture& picture, const TextScreen& screen) {
    std::string out;
    bool cellsChanged =
        !picture.Known || std::memcmp(picture.Cells, screen.Cells, sizeof screen.Cells) != 0;
    if (cellsChanged) {
        // The cursor would flicker across the screen while cells are drawn.
        if (picture.CursorShown != 0) out += "\x1b[?25l";
        picture.CursorShown = 0;
        for (int row = 0; row < ScreenRows; ++row) {
            for (int column = 0; column < ScreenColumns; ++column) {
                const ScreenCell& cell = screen.Cells[row][column];
                ScreenCell& shown = picture.Cells[row][column];
                if (picture.Known && SameCell(shown, cell)) {
                    bool cheaperToRedraw = picture.CursorRow == row && picture.CursorColumn == column &&
                                           picture.Pen == cell.Attribute &&
                                           ChangeFollows(picture, screen, row, column);
                    if (!cheaperToRedraw) continue;
                }
                if (picture.CursorRow != row || picture.CursorColumn != column)
                    AppendCursorPosition(out, row, column);
                if (picture.Pen != cell.Attribute) {
                    out += AttributeSequence(cell.Attribute);
                    picture.Pen = cell.Attribute;
                }
                out += Cp437Glyph(cell.Character);
                shown = cell;
                // After the last column terminals differ (pending wrap or
                // not): the next cell is reached by position.
                picture.CursorRow = column + 1 < ScreenColumns ? row : -1;
                picture.CursorColumn = column + 1 < ScreenColumns ? column + 1 : -1;
            }
        }
        picture.Known = true;
    }
    if (picture.CursorRow != screen.CursorRow || picture.CursorColumn != screen.CursorColumn) {
        AppendCursorPosition(out, screen.CursorRow, screen.CursorColumn);
        picture.CursorRow = screen.CursorRow;
        picture.CursorColumn = screen.CursorColumn;
    }
    int shown = screen.CursorVisible ? 1 : 0;
    if (picture.CursorShown != shown) {
        out += shown ? "\x1b[?25h" : "\x1b[?25l";
        picture.CursorShown = shown;
    }
    return out;
}

void OpenSysopTerminal(bool lineUsesStandardIo) {
    if (lineUsesStandardIo)
        OpenSysopTerminalOn(-1, -1);
    else
        OpenSysopTerminalOn(STDIN_FILENO, STDOUT_FILENO);
}

void OpenSysopTerminalOn(int keyboardFd, int screenFd) {
    if (Terminal.Open) return;
    InstallRestoreOnce();
    Terminal = SysopTerminal{};
    Terminal.Open = true;
    Terminal.Owner = getpid();
    RepaintAsked = 0;
    ModesLost = 0;
    if (keyboardFd >= 0 && tcgetattr(keyboardFd, &Terminal.Saved) == 0) {  // a terminal's settings, or none
        Terminal.KeyboardFd = keyboardFd;
        KeyboardTaken = 1;
        EnterRawMode();
    }
    if (screenFd >= 0 && isatty(screenFd)) {
        Terminal.ScreenFd = screenFd;
        ScreenArmed = 1;
        Picture = TerminalPicture{};
        WriteScreen(ClearBytes);
        DrawSysopScreen();
    }
}

bool SysopScreenDrawn() { return Terminal.ScreenFd >= 0 && !Terminal.ScreenLost; }

void DrawSysopScreen() {
    if (Terminal.ScreenFd < 0 || Terminal.ScreenLost || Terminal.Suspended) return;
    CatchUpAfterSignals();
    const TextScreen& screen = LocalScreen();
    if (Picture.Known && Picture.CursorRow == screen.CursorRow &&
        Picture.CursorColumn == screen.CursorColumn &&
        Picture.CursorShown == (screen.CursorVisible ? 1 : 0) &&
        std::memcmp(Picture.Cells, screen.Cells, sizeof screen.Cells) == 0)
        return;
    WriteScreen(ScreenUpdateBytes(Picture, screen));
}

int SysopKeyboardFd() {
    if (Terminal.KeyboardFd < 0 || Terminal.KeyboardEnded || Terminal.Suspended) return -1;
    if (ModesLost) CatchUpAfterSignals();
    return Terminal.KeyboardFd;
}

void NoteSysopKeyboardEnded() { Terminal.KeyboardEnded = true; }

void CloseSysopTerminal() {
    if (CompanionOrderly) CompanionOrderly();
    if (!Terminal.Open) return;
    if (!Terminal.Suspended && SysopScreenDrawn()) {
        DrawSysopScreen();
        ScreenArmed = 0;
        WriteScreen(RestoreBytes);
    }
    ScreenArmed = 0;
    LeaveRawMode();
    KeyboardTaken = 0;
    ShellHasTerminal = 0;
    Terminal = SysopTerminal{};
}

void DrawSysopLineBelow(const std::string& text) {
    if (Terminal.ScreenFd < 0 || Terminal.ScreenLost || Terminal.Suspended) return;
    CatchUpAfterSignals();
    WriteScreen("\x1b[0m\x1b[" + std::to_string(ScreenRows + 1) + ";1H\x1b[2K" + text);
    Picture.CursorRow = Picture.CursorColumn = -1;
    Picture.Pen = -1;
    DrawSysopScreen();
}

void ShowInsteadOfSysopScreen(const std::string& text) {
    if (Terminal.ScreenFd < 0 || Terminal.ScreenLost || Terminal.Suspended) return;
    CatchUpAfterSignals();
    WriteScreen(std::string(ClearBytes) + text);
    Picture = TerminalPicture{};
}

void SuspendSysopTerminal() {
    if (!Terminal.Open || Terminal.Suspended) return;
    DrawSysopScreen();
    ScreenArmed = 0;
    // The shell starts where the model's cursor stands, in the terminal's own
    // colours.
    WriteScreen("\x1b[0m\x1b[?25h");
    LeaveRawMode();
    Terminal.Suspended = true;
    ShellHasTerminal = 1;
}

void ResumeSysopTerminal() {
    if (!Terminal.Open || !Terminal.Suspended) return;
    Terminal.Suspended = false;
    ShellHasTerminal = 0;
    RepaintAsked = 0;
    ModesLost = 0;
    if (Terminal.KeyboardFd >= 0 && !Terminal.KeyboardEnded) EnterRawMode();
    if (SysopScreenDrawn()) {
        ScreenArmed = 1;
        Picture = TerminalPicture{};
        WriteScreen(ClearBytes);
        DrawSysopScreen();
    }
}

void WritePlainReport(const std::vector<std::string>& lines) {
    if (SysopScreenDrawn()) {
        ClearLocalScreen();
        int row = 0;
        for (const std::string& line : lines) {
            if (row >= ScreenRows) break;
            StoreScreenText(LocalScreen(), line.substr(0, ScreenColumns), row + 1, 1,
                            NormalAttribute);
            ++row;
        }
        SetLocalCursor(row < ScreenRows ? row : ScreenRows - 1, 0);
        DrawSysopScreen();
        return;
    }
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void EndSignalsWithStatus(int status) {
    SignalExitStatus = status;
    InstallRestoreOnce();  // from now on, not only once the terminal is open
}

void SetTerminalCompanion(void (*orderly)(), void (*fromSignal)()) {
    CompanionOrderly = orderly;
    CompanionFromSignal = fromSignal;
}

}  // namespace varnix
