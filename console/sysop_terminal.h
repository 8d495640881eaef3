// The sysop's terminal: the door's standard output, when it is a terminal
// and not the caller's line, shows the local screen model; its standard
// input, on the same terms, is the local keyboard, in raw mode for the run.
//
// What is drawn comes from the model only: cells as their CP437 glyphs in
// UTF-8, attributes as the 16 PC colours, the model's cursor. A caller's
// bytes never reach the terminal as they came, so nothing a caller sends can
// work escape sequences on the sysop's terminal. Drawing sends only the cells
// that changed since the last draw, so a draw with nothing new costs a
// comparison and no write.
//
// The terminal is given back (the modes found at start, colours reset, cursor
// shown and below the screen, the last screen left standing) on every way
// out, and the call's monitor socket is closed and removed with it: the
// door's own close, exit(), and SIGTERM, SIGINT, SIGQUIT and SIGHUP.
// Those four also end a running shell with everything it started, give the
// caller's line its settings back, then end the door with the status that
// EndSignalsWithStatus set (as their default action would without it),
// where the door next waits: their handler only notes the signal
// (os/ending_signal.h). A
// SIGHUP while the caller's line is open and no shell runs counts as the
// caller hanging up instead: the door then leaves through its carrier-loss
// exit. SIGTSTP gives the terminal its modes back while the door is
// stopped; SIGCONT has it raw again and repainted.
#pragma once

#include <string>
#include <vector>

#include "console/local_console.h"

namespace varnix {

/// Takes the sysop's terminal for the run (see above) and installs the
/// restore for signals and exit. lineUsesStandardIo: the caller's line is the
/// door's standard input and output, so neither is the sysop's. Nothing
/// happens while the terminal is already open.
void OpenSysopTerminal(bool lineUsesStandardIo);

/// What is given back with the terminal (the call's monitor socket, which
/// sets these when it listens): `orderly` runs first in CloseSysopTerminal,
/// `fromSignal` (async-signal-safe) when an ending signal or exit() gives the
/// terminals back. nullptr: nothing.
void SetTerminalCompanion(void (*orderly)(), void (*fromSignal)());

/// The exit status with which an ending signal ends the door (see above),
/// from this call on, before the terminal is opened too.
void EndSignalsWithStatus(int status);

/// OpenSysopTerminal on given descriptors: screenFd to draw on, keyboardFd to
/// read keys from; either may be -1, and a descriptor that is no terminal is
/// not used.
void OpenSysopTerminalOn(int keyboardFd, int screenFd);

/// True while the model is drawn on a terminal that still answers.
bool SysopScreenDrawn();

/// Brings the terminal up to date with the model; nothing when it already is.
void DrawSysopScreen();

/// The keyboard's descriptor; -1 when there is no local keyboard, while the
/// terminal is handed to a shell, and once the keyboard has ended.
int SysopKeyboardFd();

/// Called by the keyboard reader on end of file or a read error: no more
/// local keys for the rest of the run.
void NoteSysopKeyboardEnded();

/// Draws the last state and gives the terminal back (see above). Safe to
/// call twice; the signal and exit restore do nothing afterwards.
void CloseSysopTerminal();

/// Writes text (UTF-8, free of control bytes) on the terminal's row 26, just
/// below the screen, in the terminal's own colours, and puts the cursor back
/// where the model has it.
void DrawSysopLineBelow(const std::string& text);

/// Clears the terminal and writes text (lines ended by CR LF) in place of
/// the screen; the next draw repaints the screen whole.
void ShowInsteadOfSysopScreen(const std::string& text);

/// Hands the terminal to a shell: the screen drawn, then normal mode, colours
/// reset and the cursor shown where the model has it.
void SuspendSysopTerminal();

/// Takes the terminal back after the shell: raw again and a full repaint.
void ResumeSysopTerminal();

/// The reports made before the line is opened: on the drawn screen, the
/// local screen cleared and the lines written one per row from row 1;
/// otherwise the lines on standard output, each ended by LF.
void WritePlainReport(const std::vector<std::string>& lines);

/// What the terminal shows, as the encoder last left it.
struct TerminalPicture {
    ScreenCell Cells[ScreenRows][ScreenColumns];
    bool Known = false;      ///< false: the cells are not known, all are drawn
    int CursorRow = -1;      ///< -1: the terminal's cursor position is not known
    int CursorColumn = -1;
    int Pen = -1;            ///< the attribute the terminal writes with; -1 unknown
    int CursorShown = -1;    ///< 1 shown, 0 hidden, -1 unknown
};

/// The bytes that take a terminal showing picture to screen: the changed
/// cells, each reached by a cursor position when it does not follow the one
/// before, with a colour sequence where the attribute changes, the cursor
/// hidden while cells are drawn, then the cursor at the model's and shown or
/// hidden as the model says. picture becomes what the terminal then shows.
std::string ScreenUpdateBytes(TerminalPicture& picture, const TextScreen& screen);

/// The colour sequence of a PC attribute: "\e[<fg>;<bg>m", foreground 0-7
/// as 30-37 and 8-15 as 90-97, background 0-7 as 40-47 and 8-15 as 100-107,
/// in ANSI colour order.
std::string AttributeSequence(uint8_t attribute);

}  // namespace varnix
