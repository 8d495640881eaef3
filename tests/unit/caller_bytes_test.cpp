// Whatever bytes a caller sends, the local screen model stays sound and what
// is drawn on the sysop's terminal consists of the drawing's own sequences
// only; the key decoder always makes progress. Seeded random streams, biased
// towards escape sequences, stand in for a caller typing anything at all.
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "console/keyboard.h"
#include "console/local_console.h"
#include "console/sysop_terminal.h"

namespace varnix {

namespace {

std::string RandomBytes(std::mt19937& random, size_t length) {
    static const char* const Pieces[] = {"\x1b[", "\x1b", ";", "2J", "m", "H", "s", "u", "\x1b]0;",
                                         "\x07", "\x9b", "\r", "\n", "\x08", "\x0c", "\t", "999",
                                         "\x1b[?25l", "\x1bO", "\xe2\x82"};
    std::string bytes;
    while (bytes.size() < length) {
        if (random() % 3 == 0)
            bytes += Pieces[random() % (sizeof Pieces / sizeof *Pieces)];
        else
            bytes += char(random() % 256);
    }
    return bytes;
}

/// True when text is nothing but printable UTF-8 and CSI sequences of the
/// form ESC [ digits-and-semicolons (a "?" allowed first) and a letter, or CAN
/// and LF as the closing restore uses them.
bool OnlyDrawingBytes(const std::string& text, std::string& offending) {
    static const std::regex Sequence("\x1b\\[\\??[0-9;]*[A-Za-z]");
    std::string rest = std::regex_replace(text, Sequence, "");
    for (char c : rest) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            offending = rest;
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(CallerBytes, TheScreenModelAndItsDrawingSurviveAnyStream) {
    std::mt19937 random(20261222);
    for (int round = 0; round < 200; ++round) {
        TextScreen screen;
        TerminalPicture picture;
        std::string stream = RandomBytes(random, 2000);
        for (size_t at = 0; at < stream.size(); at += 1 + random() % 64) {
            ConsoleWriteOn(screen, stream.substr(at, 1 + random() % 64), 24);
            ASSERT_GE(screen.CursorRow, 0);
            ASSERT_LE(screen.CursorRow, 23);  // kept inside the text window
            ASSERT_GE(screen.CursorColumn, 0);
            ASSERT_LE(screen.CursorColumn, 79);
            std::string drawn = ScreenUpdateBytes(picture, screen), offending;
            ASSERT_TRUE(OnlyDrawingBytes(drawn, offending)) << "round " << round << ": " << offending;
        }
    }
}

TEST(CallerBytes, TheKeyDecoderAlwaysMakesProgress) {
    std::mt19937 random(1992);
    for (int round = 0; round < 200; ++round) {
        std::string pending = RandomBytes(random, 500);
        int steps = 0;
        while (!pending.empty()) {
            DecodedKey decoded = DecodeKey(pending, true);  // settled: nothing more will come
            ASSERT_NE(decoded.Answer, KeyDecode::Partial);
            ASSERT_GE(decoded.Length, 1u);
            ASSERT_LE(decoded.Length, pending.size());
            if (decoded.Answer == KeyDecode::Whole) {
                ASSERT_FALSE(KeyTextOf(decoded.Key).empty());
            }
            pending.erase(0, decoded.Length);
            ASSERT_LT(++steps, 100000);
        }
    }
}

}  // namespace varnix
