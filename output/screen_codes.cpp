/*
 * Copies the local screen into a ScreenImage and later turns that copy back into ANSI text for the
 * caller. SaveScreen has to come first: it fills the cells the repaint reads and sends the cursor
 * save that the repaint's closing "\e[u" returns to. RestoreScreenSends only builds the strings;
 * RestoreScreen clears the screen and hands them one by one to SendText, so the time check runs
 * before each piece.
 */
#include "output/screen_codes.h"

#include "output/output_path.h"
#include "console/local_console.h"
#include "door/door_layer.h"
#include "door/text_helpers.h"

namespace varnix {

namespace {

// Indexed by PC colour number: black, blue, green, cyan, red, magenta, brown, light grey.
const char* const ForegroundCodes[8] = {"\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m",
                                        "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[37m"};
const char* const BackgroundCodes[8] = {"\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
                                        "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};
const std::string ResetCode = "\x1b[0m";
const std::string BoldCode = "\x1b[1m";
constexpr size_t RepaintPiece = 512;

// The background tables cover colours 0 to 7; the blink bit of a background
// has no code of its own here and is dropped.
int BackgroundOf(int attribute) { return (attribute >> 4) & 7; }

}  // namespace

void ClearScreen() {
    if (Door.AnsiMode == 1)
        SendText("\x1b[0m\x1b[2J");
    else
        SendText("\x0c");
}

void MoveCursor(int row, int column) {
    SendText("\x1b[" + NumberText(row) + ";" + NumberText(column) + "H");
}

void SaveScreen(ScreenImage& image) {
    if (Door.AnsiMode == 0) return;
    SendText("\x1b[s");
    // The sysop's screen copy is read cell by cell, row by row, character
    // then attribute.
    for (int row = 1; row <= 24; ++row) {
        for (int column = 1; column <= 80; ++column) {
            // Two bytes a cell, 160 a row: row 2, column 3 gives 160 + 4 = 164 for the character
            // and 165 for its attribute.
            int offset = (row - 1) * 160 + (column - 1) * 2;
            image.Cells[row][column][1] = ReadVideoMemory(offset);
            image.Cells[row][column][2] = ReadVideoMemory(offset + 1);
        }
    }
    // The console's current colour is learned by writing a blank at the top left and reading that
    // cell's attribute at offset 1. This must follow the copy loop, because the blank overwrites a
    // cell the copy needs.
    MoveCursor(1, 1);
    ConsoleWrite(" ", Door.Setting.LocalWindowLastRow);
    image.Cells[0][0][1] = ReadVideoMemory(1);
    SendText("\x1b[u");
}

std::vector<std::string> RestoreScreenSends(const ScreenImage& image) {
    std::vector<std::string> sends;
    sends.push_back(ResetCode);
    std::string buffer;
    bool bold = false;
    int foreground = -1, background = -1;  // -1: no current colour
    // Row 24 is saved but not repainted. A painted row sends 80 characters and no line ending, so
    // it counts on the terminal wrapping.
    for (int row = 1; row <= 23; ++row) {
        bool blank = true;
        for (int column = 1; column <= 80; ++column)
            if (image.Cells[row][column][1] != 32) blank = false;
        if (blank) {
            buffer += "\r\n";
            foreground = background = -1;
            bold = false;
            continue;
        }
        for (int column = 1; column <= 80; ++column) {
            int attribute = image.Cells[row][column][2] & 0xFF;
            int character = image.Cells[row][column][1] & 0xFF;
            // Attribute 0x1E gives 14 and background 1: 14 becomes bold plus 6, sent as
            // "\e[1m\e[33m\e[44m".
            int fg = attribute % 16;
            int bg = BackgroundOf(attribute);
            if (fg >= 8) {
                fg -= 8;
                if (!bold) {
                    buffer += BoldCode;
                    bold = true;
                }
            } else if (bold && character != 32) {
                // Bold is dropped by a full reset, which loses both colours too, hence the -1 that
                // makes them be sent again. A space shows no foreground, so it does not force the
                // reset.
                buffer += ResetCode;
                bold = false;
                foreground = background = -1;
            }
            if (fg != foreground) {
                buffer += ForegroundCodes[fg];
                foreground = fg;
            }
            if (bg != background) {
                buffer += BackgroundCodes[bg];
                background = bg;
            }
            buffer += char(character);
            // Tested after a whole cell, so no piece ends inside an escape code.
            if (buffer.size() >= RepaintPiece) {
                sends.push_back(buffer);
                buffer.clear();
            }
        }
    }
    sends.push_back(buffer);
    sends.push_back("\x1b[u");
    int saved = image.Cells[0][0][1] & 0xFF;
    int fg = saved % 16;
    if (fg >= 8) {
        fg -= 8;
        sends.push_back(BoldCode);
    }
    sends.push_back(std::string(BackgroundCodes[BackgroundOf(saved)]) + ForegroundCodes[fg]);
    return sends;
}

void RestoreScreen(const ScreenImage& image) {
    if (Door.AnsiMode == 0) return;
    ClearScreen();
    for (const std::string& text : RestoreScreenSends(image)) SendText(text);
}

}  // namespace varnix
