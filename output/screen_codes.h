// Clearing the screen, placing the cursor, and saving and repainting the
// caller's screen around a sysop chat or shell, all with in-band ANSI codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnix {

/// The screen as SaveScreen found it: [row][column][plane], rows 1..24 and
/// columns 1..80 hold character (plane 1) and attribute (plane 2); [0][0][1]
/// holds the attribute the local console was writing with.
struct ScreenImage {
    int16_t Cells[26][81][3] = {};
};

/// "\e[0m\e[2J" when AnsiMode is 1, else a form feed.
void ClearScreen();

/// "\e[row;columnH".
void MoveCursor(int row, int column);

/// Records the local screen and its current colour; nothing when AnsiMode is 0.
void SaveScreen(ScreenImage& image);

/// Repaints the caller's (and so the local) screen from image; nothing when AnsiMode is 0.
void RestoreScreen(const ScreenImage& image);

/// The texts RestoreScreen hands to SendText after its ClearScreen, in order:
/// "\e[0m", the repaint in pieces of 512 bytes or more, the rest, "\e[u", an
/// optional "\e[1m" and the saved colour.
std::vector<std::string> RestoreScreenSends(const ScreenImage& image);

}  // namespace varnix
