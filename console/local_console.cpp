#include "console/local_console.h"

#include <algorithm>

namespace varnix {

namespace {

constexpr int LastRow0 = ScreenRows - 1;
constexpr int LastColumn0 = ScreenColumns - 1;

/// PC colour number of each ANSI colour number (the two orders differ in
/// where red and blue, yellow and cyan sit).
const uint8_t PcColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t Bright = 0x08;   // attribute bit 3: the bright foreground
constexpr uint8_t Blink = 0x80;    // attribute bit 7: blink (bright background)

/// Most parameters a sequence is looked at for; more are read and dropped.
constexpr int ParameterCountLimit = 16;

int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

/// LF: down one row, scrolling the whole screen up at the bottom row.
void LineFeed(TextScreen& screen) {
    if (screen.CursorRow < LastRow0)
        ++screen.CursorRow;
    else
        ScrollWindowUp(screen, 0, 0, LastRow0, LastColumn0, 1, NormalAttribute);
}

/// A character at the cursor; the cursor wraps to the next row at once after
/// column 80, so the next character starts that row.
void PutCharacter(TextScreen& screen, uint8_t byte) {
    screen.Cells[screen.CursorRow][screen.CursorColumn] = ScreenCell{byte, screen.Attribute};
    if (++screen.CursorColumn > LastColumn0) {
        screen.CursorColumn = 0;
        LineFeed(screen);
    }
}

void TextByte(TextScreen& screen, uint8_t byte) {
    switch (byte) {
    case 0x07:  // BEL: the PC beeps, the screen is unchanged
        break;
    case 0x08:  // BS: left, without erasing, never past column 1
        if (screen.CursorColumn > 0) --screen.CursorColumn;
        break;
    case 0x09:  // TAB: DOS writes blanks up to the next multiple of 8
        do PutCharacter(screen, ' ');
        while (screen.CursorColumn % 8 != 0);
        break;
    case 0x0A:
        LineFeed(screen);
        break;
    case 0x0D:
        screen.CursorColumn = 0;
        break;
    case 0x1B:
        screen.Parse = AnsiParse::Escape;
        screen.ParameterLength = 0;
        break;
    default:
        PutCharacter(screen, byte);
        break;
    }
}

/// The numbers of a sequence: empty fields are 0, which every command reads
/// as its default. Gives -1 when the parameters hold anything but digits and
/// ';' (private and intermediate forms, which the driver does not carry out).
int ReadParameters(const TextScreen& screen, int (&values)[ParameterCountLimit]) {
    int count = 0;
    int value = 0;
    for (int i = 0; i < screen.ParameterLength; ++i) {
        char c = screen.Parameters[i];
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + (c - '0'), 9999);
        } else if (c == ';') {
            if (count < ParameterCountLimit) values[count++] = value;
            value = 0;
        } else {
            return -1;
        }
    }
    if (count < ParameterCountLimit) values[count++] = value;
    return count;
}

void SelectGraphicRendition(TextScreen& screen, const int* values, int count) {
    uint8_t attribute = screen.Attribute;
    for (int i = 0; i < count; ++i) {
        int code = values[i];
        if (code == 0) {
            attribute = NormalAttribute;
        } else if (code == 1) {
            attribute |= Bright;
        } else if (code == 5) {
            attribute |= Blink;
        } else if (code == 7) {
            // Reverse: the two colours change places, brightness and blink stay.
            attribute = uint8_t((attribute & (Bright | Blink)) | ((attribute & 0x07) << 4) |
                                ((attribute >> 4) & 0x07));
        } else if (code == 8) {
            // Concealed: the foreground takes the background's colour.
            attribute = uint8_t((attribute & 0xF0) | ((attribute >> 4) & 0x07));
        } else if (code == 22) {
            attribute &= uint8_t(~Bright);
        } else if (code == 25) {
            attribute &= uint8_t(~Blink);
        } else if (code >= 30 && code <= 37) {
            attribute = uint8_t((attribute & 0xF8) | PcColourOfAnsi[code - 30]);
        } else if (code == 39) {
            attribute = uint8_t((attribute & 0xF8) | 0x07);
        } else if (code >= 40 && code <= 47) {
            attribute = uint8_t((attribute & 0x8F) | (PcColourOfAnsi[code - 40] << 4));
        } else if (code == 49) {
            attribute &= 0x8F;
        }
    }
    screen.Attribute = attribute;
}

void FillCells(TextScreen& screen, int row0, int fromColumn0, int toColumn0) {
    for (int column = fromColumn0; column <= toColumn0; ++column)
        screen.Cells[row0][column] = ScreenCell{' ', screen.Attribute};
}

/// Carries out a whole sequence ESC [ parameters final.
void RunSequence(TextScreen& screen, uint8_t final) {
    int values[ParameterCountLimit] = {};
    int count = ReadParameters(screen, values);
    if (count < 0) return;
    int first = values[0];
    int steps = first == 0 ? 1 : first;  // a count of 0 moves by one, as 1 does
    switch (final) {
    case 'm':
        SelectGraphicRendition(screen, values, count);
        break;
    case 'H':
    case 'f':
        screen.CursorRow = Clamp((first == 0 ? 1 : first) - 1, 0, LastRow0);
        screen.CursorColumn = Clamp((count > 1 && values[1] != 0 ? values[1] : 1) - 1, 0, LastColumn0);
        break;
    case 'A':
        screen.CursorRow = std::max(screen.CursorRow - steps, 0);
        break;
    case 'B':
        screen.CursorRow = std::min(screen.CursorRow + steps, LastRow0);
        break;
    case 'C':
        screen.CursorColumn = std::min(screen.CursorColumn + steps, LastColumn0);
        break;
    case 'D':
        screen.CursorColumn = std::max(screen.CursorColumn - steps, 0);
        break;
    case 'J':
        if (first == 2) {
            for (int row = 0; row < ScreenRows; ++row) FillCells(screen, row, 0, LastColumn0);
            screen.CursorRow = 0;
            screen.CursorColumn = 0;
        }
        break;
    case 'K':
        if (first == 0) FillCells(screen, screen.CursorRow, screen.CursorColumn, LastColumn0);
        break;
    case 's':
        screen.SavedRow = screen.CursorRow;
        screen.SavedColumn = screen.CursorColumn;
        break;
    case 'u':
        screen.CursorRow = screen.SavedRow;
        screen.CursorColumn = screen.SavedColumn;
        break;
    default:
        break;  // a sequence this driver does not know is swallowed
    }
}

TextScreen TheLocalScreen;

}  // namespace

void ConsoleDeviceWrite(TextScreen& screen, uint8_t byte) {
    switch (screen.Parse) {
    case AnsiParse::Text:
        TextByte(screen, byte);
        return;
    case AnsiParse::Escape:
        if (byte == '[' && screen.ParameterLength == 0) {
            screen.Parse = AnsiParse::Sequence;
        } else if (byte == 0x1B) {
            screen.ParameterLength = 0;  // a second ESC starts afresh
        } else if (byte >= 0x20 && byte <= 0x2F) {
            // Intermediate bytes (ESC ( B and the like), counted against the
            // same limit as parameters.
            if (screen.ParameterLength < AnsiParameterLimit)
                ++screen.ParameterLength;
            else
                screen.Parse = AnsiParse::Text;
        } else if (byte >= 0x30 && byte <= 0x7E) {
            screen.Parse = AnsiParse::Text;  // an escape this driver does not know: swallowed
        } else {
            screen.Parse = AnsiParse::Text;
            TextByte(screen, byte);
        }
        return;
    case AnsiParse::Sequence:
        if (byte >= 0x20 && byte <= 0x3F) {
            // Parameter and intermediate bytes; one too many and the sequence
            // is given up, what follows is text again.
            if (screen.ParameterLength < AnsiParameterLimit)
                screen.Parameters[screen.ParameterLength++] = char(byte);
            else
                screen.Parse = AnsiParse::Text;
        } else if (byte >= 0x40 && byte <= 0x7E) {
            screen.Parse = AnsiParse::Text;
            RunSequence(screen, byte);
        } else if (byte == 0x1B) {
            screen.Parse = AnsiParse::Escape;
            screen.ParameterLength = 0;
        } else {
            // An unexpected byte ends the sequence and is itself written.
            screen.Parse = AnsiParse::Text;
            TextByte(screen, byte);
        }
        return;
    }
}

void ScrollWindowUp(TextScreen& screen, int top0, int left0, int bottom0, int right0, int lines,
                    uint8_t attribute) {
    top0 = Clamp(top0, 0, LastRow0);
    bottom0 = Clamp(bottom0, 0, LastRow0);
    left0 = Clamp(left0, 0, LastColumn0);
    right0 = Clamp(right0, 0, LastColumn0);
    if (top0 > bottom0 || left0 > right0) return;
    int height = bottom0 - top0 + 1;
    if (lines <= 0 || lines > height) lines = height;
    // The rows below move up a whole span at a time, the rows left at the
    // bottom are blanked (a call's closing scrolls the screen some eighty
    // times).
    size_t width = size_t(right0 - left0 + 1);
    if (width == size_t(ScreenColumns)) {
        // Whole rows lie one after the other: one move and one fill.
        ScreenCell* first = &screen.Cells[top0][0];
        const size_t kept = size_t(height - lines) * width;
        std::copy(first + size_t(lines) * width, first + size_t(lines) * width + kept, first);
        std::fill(first + kept, first + size_t(height) * width, ScreenCell{' ', attribute});
        return;
    }
    for (int row = top0; row <= bottom0; ++row) {
        int source = row + lines;
        ScreenCell* to = &screen.Cells[row][left0];
        if (source <= bottom0)
            std::copy(&screen.Cells[source][left0], &screen.Cells[source][left0] + width, to);
        else
            std::fill(to, to + width, ScreenCell{' ', attribute});
    }
}

void ConsoleWriteOn(TextScreen& screen, const std::string& text, int lastRow) {
    int last0 = Clamp(lastRow, 1, ScreenRows) - 1;
    for (unsigned char byte : text) {
        if (byte == 0x08) {
            ConsoleDeviceWrite(screen, 0x08);
            ConsoleDeviceWrite(screen, ' ');
            ConsoleDeviceWrite(screen, 0x08);
            continue;
        }
        if (byte == 0x0C) {
            ScrollWindowUp(screen, 0, 0, last0, LastColumn0, 0, NormalAttribute);
            screen.CursorRow = 0;
            screen.CursorColumn = 0;
            continue;
        }
        ConsoleDeviceWrite(screen, byte);
        if (screen.CursorRow > last0) {
            screen.CursorRow = last0;
            screen.CursorColumn = 0;
            ScrollWindowUp(screen, 0, 0, last0, LastColumn0, 1, NormalAttribute);
        }
    }
}

void StoreScreenText(TextScreen& screen, const std::string& text, int row, int column,
                     uint8_t attribute) {
    int start = (row - 1) * ScreenColumns + (column - 1);
    for (size_t i = 0; i < text.size(); ++i) {
        long cell = long(start) + long(i);
        if (cell >= ScreenRows * ScreenColumns) break;
        if (cell < 0) continue;
        screen.Cells[cell / ScreenColumns][cell % ScreenColumns] =
            ScreenCell{uint8_t(text[i]), attribute};
    }
}

std::string ScreenRowText(const TextScreen& screen, int row0) {
    std::string text;
    for (const ScreenCell& cell : screen.Cells[row0]) text += char(cell.Character);
    return text;
}

TextScreen& LocalScreen() { return TheLocalScreen; }

void ConsoleWrite(const std::string& text, int lastRow) {
    ConsoleWriteOn(TheLocalScreen, text, lastRow);
}

void WriteScreenText(const std::string& text, int row, int column, int attribute) {
    StoreScreenText(TheLocalScreen, text, row, column, uint8_t(attribute & 0xFF));
}

uint8_t ReadVideoMemory(int offset) {
    if (offset < 0 || offset >= ScreenRows * ScreenColumns * 2) return 0;
    const ScreenCell& cell = TheLocalScreen.Cells[offset / 160][(offset % 160) / 2];
    return offset % 2 == 0 ? cell.Character : cell.Attribute;
}

void SetLocalCursor(int row0, int column0) {
    TheLocalScreen.CursorRow = Clamp(row0, 0, LastRow0);
    TheLocalScreen.CursorColumn = Clamp(column0, 0, LastColumn0);
}

int LocalCursorRow() { return TheLocalScreen.CursorRow; }

int LocalCursorColumn() { return TheLocalScreen.CursorColumn; }

void ScrollLocalWindowUp(int top0, int left0, int bottom0, int right0, int lines,
                         uint8_t attribute) {
    ScrollWindowUp(TheLocalScreen, top0, left0, bottom0, right0, lines, attribute);
}

void SetLocalCursorVisible(bool visible) { TheLocalScreen.CursorVisible = visible; }

void ClearLocalScreen() {
    ScrollWindowUp(TheLocalScreen, 0, 0, LastRow0, LastColumn0, 0, NormalAttribute);
    TheLocalScreen.CursorRow = 0;
    TheLocalScreen.CursorColumn = 0;
}

}  // namespace varnix
