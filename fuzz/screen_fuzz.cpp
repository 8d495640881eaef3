// The local screen model and its drawing on the sysop's terminal, on any
// bytes a caller or the door could send. The input is cut into writes; after
// each the drawing's bytes are read back by a small terminal of this file's
// own, which accepts only what the drawing itself emits (cursor positions,
// the cursor shown or hidden, PC colour pairs, CP437 glyphs in UTF-8) and
// must end up showing exactly the model's cells and cursor. Nothing a caller
// sends passes through to the sysop's terminal.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "console/cp437.h"
#include "console/local_console.h"
#include "console/sysop_terminal.h"

namespace varnix {

namespace {

/// What the sysop's terminal shows: glyphs (code points) and colour pairs.
struct ShownScreen {
    uint32_t Glyph[ScreenRows][ScreenColumns] = {};
    int Colours[ScreenRows][ScreenColumns] = {};
    int Row = -1, Column = -1;  // -1: where the drawing has not said
    int Colour = -1;
    bool CursorShown = true;
};

const std::set<uint32_t>& GlyphSet() {
    static const std::set<uint32_t> glyphs = [] {
        std::set<uint32_t> set;
        for (int byte = 0; byte < 256; ++byte) set.insert(Cp437CodePoint(uint8_t(byte)));
        return set;
    }();
    return glyphs;
}

/// The number at at, advancing past it; -1 when no digit is there.
int Number(const std::string& bytes, size_t& at) {
    if (at >= bytes.size() || bytes[at] < '0' || bytes[at] > '9') return -1;
    int value = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && value < 1000)
        value = value * 10 + (bytes[at++] - '0');
    return value;
}

bool IsColour(int value, int low, int high) {
    return (value >= low && value <= low + 7) || (value >= high && value <= high + 7);
}

/// One escape sequence of the drawing at bytes[at] (ESC), carried out.
size_t Sequence(ShownScreen& shown, const std::string& bytes, size_t at) {
    static const char Hide[] = "\x1b[?25l", Show[] = "\x1b[?25h";
    if (bytes.compare(at, 6, Hide) == 0 || bytes.compare(at, 6, Show) == 0) {
        shown.CursorShown = bytes[at + 5] == 'h';
        return at + 6;
    }
    FUZZ_EXPECT(bytes.compare(at, 2, "\x1b[") == 0, "an escape that is no drawing sequence");
    size_t p = at + 2;
    int first = Number(bytes, p);
    FUZZ_EXPECT(first >= 0 && p < bytes.size() && bytes[p] == ';', "a sequence the drawing does not send");
    ++p;
    int second = Number(bytes, p);
    FUZZ_EXPECT(second >= 0 && p < bytes.size(), "a sequence the drawing does not send");
    if (bytes[p] == 'H') {
        FUZZ_EXPECT(first >= 1 && first <= ScreenRows && second >= 1 && second <= ScreenColumns,
                    "a cursor position off the screen");
        shown.Row = first - 1;
        shown.Column = second - 1;
    } else {
        FUZZ_EXPECT(bytes[p] == 'm' && IsColour(first, 30, 90) && IsColour(second, 40, 100),
                    "a sequence the drawing does not send");
        shown.Colour = first * 1000 + second;
    }
    return p + 1;
}

/// One UTF-8 glyph at bytes[at], written where the cursor is.
size_t Glyph(ShownScreen& shown, const std::string& bytes, size_t at) {
    uint8_t lead = uint8_t(bytes[at]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : 0;
    FUZZ_EXPECT(length > 0 && at + length <= bytes.size(), "a byte that is no glyph");
    uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        uint8_t next = uint8_t(bytes[at + i]);
        FUZZ_EXPECT((next & 0xC0) == 0x80, "a broken UTF-8 glyph");
        code = (code << 6) | (next & 0x3F);
    }
    FUZZ_EXPECT(code >= 0x20 && (code < 0x7F || code > 0x9F), "a control character reached the terminal");
    FUZZ_EXPECT(GlyphSet().count(code) == 1, "a character that is no CP437 glyph");
    FUZZ_EXPECT(shown.Row >= 0 && shown.Column >= 0, "a glyph drawn where the cursor is not known");
    FUZZ_EXPECT(shown.Colour >= 0, "a glyph drawn before any colour");
    shown.Glyph[shown.Row][shown.Column] = code;
    shown.Colours[shown.Row][shown.Column] = shown.Colour;
    // Past the last column terminals differ; the drawing positions anew.
    if (++shown.Column == ScreenColumns) shown.Row = shown.Column = -1;
    return at + length;
}

void Show(ShownScreen& shown, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();)
        at = bytes[at] == '\x1b' ? Sequence(shown, bytes, at) : Glyph(shown, bytes, at);
}

/// The colour pair (foreground * 1000 + background) AttributeSequence gives
/// an attribute, read back from its bytes.
int ColourOf(uint8_t attribute) {
    static int colours[256] = {};
    if (colours[attribute] == 0) {
        ShownScreen scratch;
        Sequence(scratch, AttributeSequence(attribute), 0);
        colours[attribute] = scratch.Colour;
    }
    return colours[attribute];
}

void ExpectShowsModel(const ShownScreen& shown, const TextScreen& screen) {
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column) {
            const ScreenCell& cell = screen.Cells[row][column];
            FUZZ_EXPECT(shown.Glyph[row][column] == Cp437CodePoint(cell.Character), "a cell drawn wrong");
            FUZZ_EXPECT(shown.Colours[row][column] == ColourOf(cell.Attribute), "a cell's colour drawn wrong");
        }
    FUZZ_EXPECT(shown.Row == screen.CursorRow && shown.Column == screen.CursorColumn,
                "the cursor drawn elsewhere than the model's");
    FUZZ_EXPECT(shown.CursorShown == screen.CursorVisible, "the cursor shown as the model does not");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input{data, size};
    static TextScreen screen;
    screen = TextScreen{};
    ShownScreen shown;
    TerminalPicture picture;
    int lastRow = 1 + input.Byte() % ScreenRows;
    while (!input.AtEnd()) {
        // A control byte chooses the next step: a console write of a run of
        // bytes, a direct store into video memory, or a window scroll.
        uint8_t step = input.Byte();
        std::string run = input.Bytes(input.Byte() % 64);
        switch (step % 4) {
            case 0:
            case 1: ConsoleWriteOn(screen, run, lastRow); break;
            case 2: StoreScreenText(screen, run, int8_t(input.Byte()) / 4, int8_t(input.Byte()), input.Byte()); break;
            case 3:
                ScrollWindowUp(screen, input.Byte() % 30, input.Byte() % 90, input.Byte() % 30,
                               input.Byte() % 90, input.Byte() % 30, input.Byte());
                screen.CursorVisible = (step & 4) != 0;
                break;
        }
        FUZZ_EXPECT(screen.CursorRow >= 0 && screen.CursorRow < ScreenRows && screen.CursorColumn >= 0 &&
                        screen.CursorColumn < ScreenColumns,
                    "the model's cursor off the screen");
        Show(shown, ScreenUpdateBytes(picture, screen));
        ExpectShowsModel(shown, screen);
        FUZZ_EXPECT(ScreenUpdateBytes(picture, screen).empty(), "a second draw with nothing new sends bytes");
    }
    return 0;
}

}  // namespace varnix
