// The local screen model: the console writer's text window, the ANSI console
// interpreter, direct writes, the cursor and scrolling, checked as whole rows, whole
// attribute rows and cursor positions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/local_console.h"

namespace varnix {

namespace {

/// A row's 80 characters: text, then blanks.
std::string Row(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

/// A row's 80 attribute bytes.
std::string Attributes(const TextScreen& screen, int row0) {
    // The attributes are packed into a string so that one comparison covers the whole row and a
    // failure prints all of it.
    std::string bytes;
    for (const ScreenCell& cell : screen.Cells[row0]) bytes += char(cell.Attribute);
    return bytes;
}

std::string Same(uint8_t attribute, int count = 80) { return std::string(count, char(attribute)); }

// Feeds the device directly, without the writer's text window, so scrolling here concerns all 25
// rows. The screen is taken by value, so the caller's starting screen stays as it was.
TextScreen Written(const std::string& bytes, TextScreen screen = TextScreen{}) {
    // Going through unsigned char keeps bytes such as 9Bh and FFh from turning negative where char
    // is signed.
    for (unsigned char byte : bytes) ConsoleDeviceWrite(screen, byte);
    return screen;
}

/// Every row r filled with the letter 'A' + r in attribute 1Fh, so moved rows
/// can be told apart.
TextScreen Lettered() {
    // Only the cells are filled. The screen's current attribute keeps its starting value 07h, so a
    // cell blanked or written by the code under test stands out from the 1Fh around it.
    TextScreen screen;
    for (int row = 0; row < 25; ++row)
        for (ScreenCell& cell : screen.Cells[row]) cell = ScreenCell{uint8_t('A' + row), 0x1F};
    return screen;
}

// Row 0 is all A and row 24 all Y, so Letters(row + 1) is what a row holds after scrolling up by
// one.
std::string Letters(int row0) { return std::string(80, char('A' + row0)); }

// Counts from 0, unlike the escape sequences and the direct writes, which count from 1. Nothing is
// clamped.
void Place(TextScreen& screen, int row0, int column0) {
    screen.CursorRow = row0;
    screen.CursorColumn = column0;
}

// Both coordinates travel together so that one comparison checks them and a failure shows the
// pair.
struct Cursor {
    int Row, Column;
    bool operator==(const Cursor& other) const { return Row == other.Row && Column == other.Column; }
};
// gtest finds this operator through the argument's namespace and uses it in failure messages;
// without it the struct would appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const Cursor& c) {
    return out << "(" << c.Row << "," << c.Column << ")";
}
Cursor CursorOf(const TextScreen& screen) { return {screen.CursorRow, screen.CursorColumn}; }

}  // namespace

// ---- The console writer keeps its output inside the text window ----

TEST(ConsoleWriter, FormFeedBlanksTheWindowAndLeavesTheStatusRow) {
    TextScreen screen = Lettered();
    Place(screen, 10, 10);
    // The window is rows 0 to 23. The cleared cells take 07h, not the 1Fh they had, and row 24
    // lies outside the window and keeps both text and colour.
    ConsoleWriteOn(screen, "\x0c", 24);
    for (int row = 0; row < 24; ++row) {
        EXPECT_EQ(ScreenRowText(screen, row), Row("")) << row;
        EXPECT_EQ(Attributes(screen, row), Same(0x07)) << row;
    }
    EXPECT_EQ(ScreenRowText(screen, 24), Letters(24));
    EXPECT_EQ(Attributes(screen, 24), Same(0x1F));
    EXPECT_EQ(CursorOf(screen), (Cursor{0, 0}));
}

TEST(ConsoleWriter, LineEndOnTheLastWindowRowScrollsOnlyTheWindow) {
    TextScreen screen = Lettered();
    Place(screen, 23, 5);
    // To the device row 23 is not the bottom, so a plain line feed would enter the status row. The
    // writer scrolls rows 0 to 23 instead: A is lost, each row takes the letter below it, and row
    // 23 comes up blank.
    ConsoleWriteOn(screen, "\r\n", 24);
    for (int row = 0; row < 23; ++row) EXPECT_EQ(ScreenRowText(screen, row), Letters(row + 1)) << row;
    EXPECT_EQ(ScreenRowText(screen, 23), Row(""));
    EXPECT_EQ(Attributes(screen, 23), Same(0x07));
    EXPECT_EQ(ScreenRowText(screen, 24), Letters(24));
    EXPECT_EQ(CursorOf(screen), (Cursor{23, 0}));
}

TEST(ConsoleWriter, BackspaceBlanksTheCellToTheLeft) {
    TextScreen screen = Lettered();
    Place(screen, 4, 9);  // row 5, column 10
    // The writer rubs out where the device would only step back. From column 9 it blanks column 8,
    // leaving eight E's before and 71 after, and the blank takes 07h.
    ConsoleWriteOn(screen, "\b", 24);
    EXPECT_EQ(ScreenRowText(screen, 4), std::string(8, 'E') + " " + std::string(71, 'E'));
    EXPECT_EQ(Attributes(screen, 4), Same(0x1F, 8) + "\x07" + Same(0x1F, 71));
    EXPECT_EQ(CursorOf(screen), (Cursor{4, 8}));
}

TEST(ConsoleWriter, CharacterInColumn80OfTheLastRowStartsANewLastRow) {
    TextScreen screen = Lettered();
    Place(screen, 23, 79);
    // "a" lands in the last cell of row 23, and the wrap scrolls the window once, so that row is
    // now row 22: 79 X's and the a. "b" then opens the fresh row 23.
    ConsoleWriteOn(screen, "ab", 24);
    EXPECT_EQ(ScreenRowText(screen, 21), Letters(22));
    EXPECT_EQ(ScreenRowText(screen, 22), std::string(79, 'X') + "a");
    EXPECT_EQ(ScreenRowText(screen, 23), Row("b"));
    EXPECT_EQ(Attributes(screen, 23), "\x07" + Same(0x07, 79));
    EXPECT_EQ(ScreenRowText(screen, 24), Letters(24));
    EXPECT_EQ(CursorOf(screen), (Cursor{23, 1}));
}

TEST(ConsoleWriter, CursorSentBelowTheWindowIsBroughtBackInside) {
    TextScreen screen = Lettered();
    // Row 25 of the sequence is row 24 counted from 0, the status row. The writer pulls the cursor
    // back before Z is drawn, at the price of one scroll of the window, which is why row 22 shows
    // the letters of row 23.
    ConsoleWriteOn(screen, "\x1b[25;1HZ", 24);
    EXPECT_EQ(ScreenRowText(screen, 22), Letters(23));
    EXPECT_EQ(ScreenRowText(screen, 23), Row("Z"));
    EXPECT_EQ(ScreenRowText(screen, 24), Letters(24));
}

TEST(ConsoleWriter, WindowOfAllRowsLeavesScrollingToTheDevice) {
    TextScreen screen = Lettered();
    Place(screen, 24, 3);
    // With 25 rows there is no status row to keep, so the bottom row moves up like the others and
    // Y ends on row 23.
    ConsoleWriteOn(screen, "\r\n", 25);
    EXPECT_EQ(ScreenRowText(screen, 0), Letters(1));
    EXPECT_EQ(ScreenRowText(screen, 23), Letters(24));
    EXPECT_EQ(ScreenRowText(screen, 24), Row(""));
    EXPECT_EQ(CursorOf(screen), (Cursor{24, 0}));
}

TEST(ConsoleWriter, ColourSequencesReachTheDriverAndFormFeedKeepsTheColour) {
    TextScreen screen;
    // Bright yellow gives 0Eh. The form feed blanks the row in 07h but does not reset the driver,
    // so "OK" is still 0Eh and the 78 cells after it are 07h.
    ConsoleWriteOn(screen, "\x1b[1;33mHi\x0cOK", 24);
    EXPECT_EQ(ScreenRowText(screen, 0), Row("OK"));
    EXPECT_EQ(Attributes(screen, 0), Same(0x0E, 2) + Same(0x07, 78));
}

TEST(ConsoleWriter, LocalScreenIsTheOneWrittenTo) {
    // The local screen is shared by the whole process, so whatever an earlier test left on it has
    // to go first.
    LocalScreen() = TextScreen{};
    ConsoleWrite("Hello\r\n", 24);
    EXPECT_EQ(ScreenRowText(LocalScreen(), 0), Row("Hello"));
    EXPECT_EQ(LocalCursorRow(), 1);
    EXPECT_EQ(LocalCursorColumn(), 0);
}

// ---- The console device and its ANSI driver ----

TEST(ConsoleDevice, ColourSequencesSetTheAttribute) {
    // ANSI and the PC number colours differently: red is 1 in ANSI and 4 on the PC, so 31;42 gives
    // 24h. Bright adds 08h and blink 80h. Reverse swaps the two colours but leaves bright where it
    // is: bright blue on red, 49h, becomes 1Ch. Hidden text takes the background's colour, 17h to
    // 11h.
    struct Case {
        const char* Bytes;
        uint8_t Attribute;
    } cases[] = {
        {"\x1b[1;33m", 0x0E},    {"\x1b[31;42m", 0x24}, {"\x1b[44m", 0x17},
        {"\x1b[1;37;44m", 0x1F}, {"\x1b[34m", 0x01},    {"\x1b[36m", 0x03},
        {"\x1b[35m", 0x05},      {"\x1b[32m", 0x02},    {"\x1b[30;47m", 0x70},
        {"\x1b[5m", 0x87},       {"\x1b[7m", 0x70},     {"\x1b[1;34;41m\x1b[7m", 0x1C},
        {"\x1b[44m\x1b[8m", 0x11}, {"\x1b[1;31m\x1b[0m", 0x07}, {"\x1b[1;31m\x1b[m", 0x07},
        {"\x1b[1;36m\x1b[22m", 0x03}, {"\x1b[5;33m\x1b[25m", 0x06}, {"\x1b[1;32m\x1b[39m", 0x0F},
        {"\x1b[45m\x1b[49m", 0x07}, {"\x1b[0;1;5;35;46m", 0xBD}, {"\x1b[99m", 0x07},
    };
    for (const Case& c : cases) {
        TextScreen screen = Written(c.Bytes);
        // The casts make a failure print numbers, since a uint8_t would be printed as a character.
        EXPECT_EQ(int(screen.Attribute), int(c.Attribute)) << testing::PrintToString(c.Bytes);
    }
}

TEST(ConsoleDevice, CursorSequencesMoveAndClamp) {
    struct Case {
        const char* Bytes;
        Cursor Expected;
    } cases[] = {
        {"\x1b[5;10H", {4, 9}},  {"\x1b[H", {0, 0}},       {"\x1b[;5H", {0, 4}},
        {"\x1b[7H", {6, 0}},     {"\x1b[99;99H", {24, 79}}, {"\x1b[0;0f", {0, 0}},
        {"\x1b[12;40f", {11, 39}}, {"\x1b[3A", {7, 10}},     {"\x1b[A", {9, 10}},
        {"\x1b[0A", {9, 10}},    {"\x1b[20A", {0, 10}},    {"\x1b[5B", {15, 10}},
        {"\x1b[99B", {24, 10}},  {"\x1b[4C", {10, 14}},    {"\x1b[99C", {10, 79}},
        {"\x1b[4D", {10, 6}},    {"\x1b[99D", {10, 0}},
        {"\x1b[s\x1b[20;20H\x1b[u", {10, 10}}, {"\x1b[2;3H\x1b[s\x1b[H\x1b[u", {1, 2}},
    };
    for (const Case& c : cases) {
        TextScreen start;
        // Starting away from every edge lets a move show in each direction. Sequences count from
        // 1, so 5;10 lands on (4,9). A missing or zero number counts as 1, and moves past an edge
        // stop there.
        Place(start, 10, 10);
        TextScreen screen = Written(c.Bytes, start);
        EXPECT_EQ(CursorOf(screen), c.Expected) << testing::PrintToString(c.Bytes);
    }
}

TEST(ConsoleDevice, EraseDisplayClearsEveryRowInTheCurrentColour) {
    // Unlike the writer's form feed, this erase fills with the current colour: blue behind the
    // default grey is 17h. It also sends the cursor home.
    TextScreen screen = Written("\x1b[44m\x1b[2J", Lettered());
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(ScreenRowText(screen, row), Row("")) << row;
        EXPECT_EQ(Attributes(screen, row), Same(0x17)) << row;
    }
    EXPECT_EQ(CursorOf(screen), (Cursor{0, 0}));
}

TEST(ConsoleDevice, EraseLineClearsFromTheCursorToTheEnd) {
    // Column 3 is index 2, and the cell under the cursor is cleared too, so "ab" stays and 78
    // cells turn 47h, grey on red. The cursor does not move.
    TextScreen screen = Written("abcdef\x1b[1;3H\x1b[41m\x1b[K");
    EXPECT_EQ(ScreenRowText(screen, 0), Row("ab"));
    EXPECT_EQ(Attributes(screen, 0), Same(0x07, 2) + Same(0x47, 78));
    EXPECT_EQ(CursorOf(screen), (Cursor{0, 2}));
}

TEST(ConsoleDevice, ControlBytesActAsOnDos) {
    // Backspace moves without erasing and stops at column 0. Tab runs to the next multiple of 8,
    // so after "abc" X lands in column 8. Line feed keeps the column, which puts "cd" at columns 2
    // and 3 of the next row. Form feed is an ordinary glyph at this level.
    struct Case {
        const char* Bytes;
        std::string Row0;
        Cursor Expected;
    } cases[] = {
        {"ab\bc", Row("ac"), {0, 2}},
        {"\b\bx", Row("x"), {0, 1}},
        {"\tX", Row("        X"), {0, 9}},
        {"abc\tX", Row("abc     X"), {0, 9}},
        {"a\x07" "b", Row("ab"), {0, 2}},
        {"abc\rX", Row("Xbc"), {0, 1}},
        {"ab\ncd", Row("ab"), {1, 4}},
        {"\x01\x0c\x1a\x7f\x9b\xff", Row("\x01\x0c\x1a\x7f\x9b\xff"), {0, 6}},
    };
    for (const Case& c : cases) {
        TextScreen screen = Written(c.Bytes);
        EXPECT_EQ(ScreenRowText(screen, 0), c.Row0) << testing::PrintToString(c.Bytes);
        EXPECT_EQ(CursorOf(screen), c.Expected) << testing::PrintToString(c.Bytes);
    }
    // NUL takes up a cell like any glyph. It is checked apart from the table because a C string
    // would end at it.
    TextScreen nul = Written(std::string("a\0b", 3));
    EXPECT_EQ(ScreenRowText(nul, 0), Row(std::string("a\0b", 3)));
}

TEST(ConsoleDevice, TabAtTheEndOfARowWrapsToTheNext) {
    TextScreen start;
    // The next tab stop after column 76 is 80, just past the row, so X goes to column 0 of row 1.
    Place(start, 0, 76);
    TextScreen screen = Written("\tX", start);
    EXPECT_EQ(ScreenRowText(screen, 1), Row("X"));
    EXPECT_EQ(CursorOf(screen), (Cursor{1, 1}));
}

TEST(ConsoleDevice, WrapOnTheBottomRowScrollsTheWholeScreen) {
    TextScreen screen = Lettered();
    Place(screen, 24, 79);
    // The wrap comes as soon as the last cell is filled, not with the next character: Z has
    // already moved up to row 23 when the write ends. The new bottom row is blanked in 07h
    // although green is the current colour.
    screen = Written("\x1b[32mZ", screen);
    EXPECT_EQ(ScreenRowText(screen, 0), Letters(1));
    EXPECT_EQ(ScreenRowText(screen, 23), std::string(79, 'Y') + "Z");
    EXPECT_EQ(Attributes(screen, 23), Same(0x1F, 79) + "\x02");
    EXPECT_EQ(ScreenRowText(screen, 24), Row(""));
    EXPECT_EQ(Attributes(screen, 24), Same(0x07));
    EXPECT_EQ(CursorOf(screen), (Cursor{24, 0}));
}

TEST(ConsoleDevice, CharactersTakeTheCurrentColour) {
    TextScreen screen = Written("a\x1b[1;33;44mbc\x1b[0md");
    EXPECT_EQ(ScreenRowText(screen, 0), Row("abcd"));
    EXPECT_EQ(Attributes(screen, 0), "\x07\x1e\x1e\x07" + Same(0x07, 76));
}

TEST(ConsoleDevice, GarbageSequencesNeverLockTheDriver) {
    // Too long for the driver: it gives up partway, 33 of the fifty digits vanish with the
    // sequence, and the remaining 17 print together with "mX".
    std::string fifty(50, '7');
    struct Case {
        std::string Bytes;
        std::string Row0;
    } cases[] = {
        {"\x1b[?25lA", Row("A")},           // private sequence: swallowed
        {"\x1b[=7hA", Row("A")},
        {"\x1b[1;2;3zA", Row("A")},         // unknown final byte
        {"\x1b[2 qA", Row("A")},            // intermediate byte
        {"\x1b(BA", Row("A")},              // character set selection
        {"\x1b" "7A", Row("A")},            // two-byte escape
        {"ab\x1b[3\rX", Row("Xb")},         // CR ends the sequence and acts
        {"\x1b[31\x1b[32mA", Row("A")},     // ESC starts afresh
        {"\x1b\x1b[1mA", Row("A")},
        {"\x1b[" + fifty + "mX", Row(std::string(17, '7') + "mX")},  // too long: given up
        {"\x1b[;;;;;;;;;;;;;;;;;;;;5;5HA", Row("A")},  // past 16 numbers: dropped
    };
    for (const Case& c : cases) {
        TextScreen screen = Written(c.Bytes);
        EXPECT_EQ(ScreenRowText(screen, 0), c.Row0) << testing::PrintToString(c.Bytes);
        // Back in the text state, the driver shows whatever comes next. Left inside a sequence, it
        // would swallow the start of the following output.
        EXPECT_EQ(screen.Parse, AnsiParse::Text) << testing::PrintToString(c.Bytes);
    }
}

TEST(ConsoleDevice, SequenceSplitAcrossWritesStillWorks) {
    TextScreen screen;
    // How far a sequence has come is kept in the screen, not in the call, so a cut after ESC or in
    // the middle of the numbers does no harm. The parts join to 1;31, bright red, 0Ch.
    ConsoleWriteOn(screen, "\x1b", 24);
    ConsoleWriteOn(screen, "[1", 24);
    ConsoleWriteOn(screen, ";31mR", 24);
    EXPECT_EQ(ScreenRowText(screen, 0), Row("R"));
    EXPECT_EQ(int(screen.Cells[0][0].Attribute), 0x0C);
}

// ---- Direct writes, the cursor and scrolling ----

class VideoMemory : public testing::Test {
protected:
    void SetUp() override {
        LocalScreen() = TextScreen{};
        // StoreScreenText counts rows and columns from 1, while SetLocalCursor counts from 0.
        for (int row = 0; row < 25; ++row) StoreScreenText(LocalScreen(), Letters(row), row + 1, 1, 0x1F);
        SetLocalCursor(7, 7);
        // Copied last, so the snapshot holds the letters and the cursor that each test starts
        // from.
        before = LocalScreen();
    }
    TextScreen before;
};

TEST_F(VideoMemory, EmptyTextChangesNothing) {
    WriteScreenText("", 3, 5, 0x4E);
    EXPECT_EQ(std::memcmp(&before.Cells, &LocalScreen().Cells, sizeof before.Cells), 0);
}

TEST_F(VideoMemory, EightyCharactersAtRow25FillExactlyThatRow) {
    std::string text;
    for (int i = 0; i < 80; ++i) text += char('0' + i % 10);
    WriteScreenText(text, 25, 1, 0x11B);  // only the low byte counts
    // The row above is checked because filling the very last cell must not scroll the screen, as
    // it would on the console device.
    EXPECT_EQ(ScreenRowText(LocalScreen(), 23), Letters(23));
    EXPECT_EQ(ScreenRowText(LocalScreen(), 24), text);
    EXPECT_EQ(Attributes(LocalScreen(), 24), Same(0x1B));
    EXPECT_EQ(CursorOf(LocalScreen()), (Cursor{7, 7}));
}

TEST_F(VideoMemory, TextRunsOnPastColumn80AndStopsAtTheEndOfTheScreen) {
    // Column 75 is index 74, so six digits fit in the first row and "6789" runs on into the
    // second.
    WriteScreenText("0123456789", 1, 75, 0x4E);
    EXPECT_EQ(ScreenRowText(LocalScreen(), 0), std::string(74, 'A') + "012345");
    EXPECT_EQ(ScreenRowText(LocalScreen(), 1), "6789" + std::string(76, 'B'));
    EXPECT_EQ(Attributes(LocalScreen(), 1), Same(0x4E, 4) + Same(0x1F, 76));

    // Two cells are left from column 79 of the last row. "cdef" is dropped: it neither scrolls the
    // screen nor wraps round to row 0, which the checks below confirm.
    WriteScreenText("abcdef", 25, 79, 0x4E);
    EXPECT_EQ(ScreenRowText(LocalScreen(), 24), std::string(78, 'Y') + "ab");
    EXPECT_EQ(ScreenRowText(LocalScreen(), 0), std::string(74, 'A') + "012345");
    EXPECT_EQ(CursorOf(LocalScreen()), (Cursor{7, 7}));
}

TEST_F(VideoMemory, ReadsBackAsCharacterAttributePairs) {
    WriteScreenText("AB", 1, 1, 0x1E);
    WriteScreenText("z", 25, 80, 0x70);
    std::string start;
    // A cell at row r and column c, counted from 0, has its character at offset (r * 80 + c) * 2
    // and its attribute one byte on. 25 rows of 80 cells make 4000 bytes, so 3999 is the last
    // valid offset and anything outside reads as 0.
    for (int offset = 0; offset < 6; ++offset) start += char(ReadVideoMemory(offset));
    EXPECT_EQ(start, "A\x1e" "B\x1e" "A\x1f");
    EXPECT_EQ(ReadVideoMemory(3998), 'z');
    EXPECT_EQ(ReadVideoMemory(3999), 0x70);
    EXPECT_EQ(ReadVideoMemory(4000), 0);
    EXPECT_EQ(ReadVideoMemory(-1), 0);
}

TEST_F(VideoMemory, ScrollMovesOnlyTheRectangle) {
    // Top, left, bottom and right count from 0 and are inclusive: rows 2 to 4, columns 10 to 19.
    // Inside, D and E move up a row and row 4 is blanked in 30h; the cells on both sides stay put.
    ScrollLocalWindowUp(2, 10, 4, 19, 1, 0x30);
    EXPECT_EQ(ScreenRowText(LocalScreen(), 1), Letters(1));
    EXPECT_EQ(ScreenRowText(LocalScreen(), 2), std::string(10, 'C') + std::string(10, 'D') + std::string(60, 'C'));
    EXPECT_EQ(ScreenRowText(LocalScreen(), 3), std::string(10, 'D') + std::string(10, 'E') + std::string(60, 'D'));
    EXPECT_EQ(ScreenRowText(LocalScreen(), 4), std::string(10, 'E') + std::string(10, ' ') + std::string(60, 'E'));
    EXPECT_EQ(Attributes(LocalScreen(), 4), Same(0x1F, 10) + Same(0x30, 10) + Same(0x1F, 60));
    EXPECT_EQ(ScreenRowText(LocalScreen(), 5), Letters(5));
}

TEST_F(VideoMemory, ScrollByZeroOrMoreThanItsHeightBlanksTheRectangle) {
    // The rectangle is three rows high. Zero lines means blank it all, as in the PC BIOS scroll
    // call, and so does any count from 3 up.
    for (int lines : {0, 3, 200}) {
        // Each round needs the letters back, since the one before has blanked them.
        SetUp();
        ScrollLocalWindowUp(0, 0, 2, 79, lines, 0x07);
        for (int row = 0; row < 3; ++row) EXPECT_EQ(ScreenRowText(LocalScreen(), row), Row("")) << lines;
        EXPECT_EQ(ScreenRowText(LocalScreen(), 3), Letters(3)) << lines;
    }
}

TEST_F(VideoMemory, CursorIsClampedToTheScreen) {
    // Each coordinate is clamped by itself: row 30 becomes 24 and column -4 becomes 0.
    SetLocalCursor(30, -4);
    EXPECT_EQ(CursorOf(LocalScreen()), (Cursor{24, 0}));
    SetLocalCursor(-1, 90);
    EXPECT_EQ(CursorOf(LocalScreen()), (Cursor{0, 79}));
}

TEST_F(VideoMemory, ClearLeavesEveryRowBlankAndKeepsTheColour) {
    // Makes the current colour 0Dh, which differs from the 07h of the cleared cells, so the test
    // can tell the two apart.
    ConsoleWrite("\x1b[1;35m", 24);
    ClearLocalScreen();
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(ScreenRowText(LocalScreen(), row), Row("")) << row;
        EXPECT_EQ(Attributes(LocalScreen(), row), Same(0x07)) << row;
    }
    EXPECT_EQ(CursorOf(LocalScreen()), (Cursor{0, 0}));
    EXPECT_EQ(int(LocalScreen().Attribute), 0x0D);
}

}  // namespace varnix
