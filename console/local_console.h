// The local screen, a model in memory of a PC text screen: 25 rows of 80
// cells, each a CP437 character byte and an attribute byte (background * 16 +
// foreground), a cursor, and a console writer with an ANSI interpreter in
// front of it. Direct writes to the cells, the cursor and scroll calls and the
// console writer all act on this one model; the sysop's terminal only shows
// it (console/sysop_terminal.h).
//
// The console writer is a byte-at-a-time state machine: CR, LF, BS, TAB and
// BEL act as on a DOS console, ESC starts a sequence that the ANSI
// interpreter either carries out (colours, cursor moves, erasing, save and
// restore) or swallows, and every other byte is a character written with the
// current attribute. Rows and columns are 0-based here except where a
// declaration says otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace varnix {

constexpr int ScreenRows = 25;
constexpr int ScreenColumns = 80;
/// Light grey on black, the attribute of a blank screen.
constexpr uint8_t NormalAttribute = 0x07;

struct ScreenCell {
    uint8_t Character = ' ';
    uint8_t Attribute = NormalAttribute;
};

/// Where the ANSI driver stands between two bytes.
enum class AnsiParse : uint8_t { Text, Escape, Sequence };

/// Longest parameter text (digits and separators) the driver collects; a
/// longer sequence is given up, so an endless one cannot swallow the screen.
constexpr int AnsiParameterLimit = 32;

struct TextScreen {
    ScreenCell Cells[ScreenRows][ScreenColumns];
    int CursorRow = 0;
    int CursorColumn = 0;
    uint8_t Attribute = NormalAttribute;  ///< what the console device writes with
    int SavedRow = 0;                     ///< the ANSI driver's ESC [ s position
    int SavedColumn = 0;
    bool CursorVisible = true;
    AnsiParse Parse = AnsiParse::Text;
    char Parameters[AnsiParameterLimit] = {};
    int ParameterLength = 0;
};

// ---- The model, as pure procedures over a screen ----

/// Console output of one byte through the ANSI interpreter.
void ConsoleDeviceWrite(TextScreen& screen, uint8_t byte);

/// Scrolls up the rectangle (0-based, inclusive, clamped to the
/// screen) by lines, filling the new lines with attribute; lines 0, or more
/// than the rectangle holds, blanks it.
void ScrollWindowUp(TextScreen& screen, int top0, int left0, int bottom0, int right0, int lines,
                    uint8_t attribute);

/// The console writer on screen: BS as BS, blank, BS; FF blanks rows 1 to
/// lastRow in 07h and homes the cursor; any other byte goes to the console
/// device, after which a cursor below row lastRow is put back at the start of
/// that row and rows 1 to lastRow scroll up by one. lastRow counts from 1.
void ConsoleWriteOn(TextScreen& screen, const std::string& text, int lastRow);

/// Stores text's bytes with attribute into the cells from row, column (both
/// from 1) on, running on to the next row past column 80 and stopping at the
/// end of row 25; the cursor does not move.
void StoreScreenText(TextScreen& screen, const std::string& text, int row, int column,
                     uint8_t attribute);

/// The 80 characters of a row (0-based) as they stand.
std::string ScreenRowText(const TextScreen& screen, int row0);

// ---- The one local screen of the run and the calls that act on it ----

/// The local screen; it starts blank in 07h with the cursor home.
TextScreen& LocalScreen();

/// The door's console writer on the local screen (see ConsoleWriteOn).
void ConsoleWrite(const std::string& text, int lastRow);

/// Writes text straight into the screen's cells from row, column (from 1) with the
/// attribute's low byte, without clipping and without moving the cursor.
void WriteScreenText(const std::string& text, int row, int column, int attribute);

/// The byte at offset 0..3999 of video memory (character, attribute,
/// character, ... row by row); 0 outside it.
uint8_t ReadVideoMemory(int offset);

/// Moves the cursor, 0-based, clamped to the screen.
void SetLocalCursor(int row0, int column0);
/// Where the cursor stands, 0-based.
int LocalCursorRow();
int LocalCursorColumn();

/// ScrollWindowUp on the local screen.
void ScrollLocalWindowUp(int top0, int left0, int bottom0, int right0, int lines,
                         uint8_t attribute);

/// Shows or hides the local cursor.
void SetLocalCursorVisible(bool visible);

/// The whole screen blank in 07h and the cursor home, as the DOS CLS leaves
/// it; the console device's attribute is kept.
void ClearLocalScreen();

}  // namespace varnix
