// Prompts and the line editor, driven over a pseudo-terminal line with the
// caller's keys typed ahead.
#include <gtest/gtest.h>

#include "input/key_input.h"
#include "tests/support/door_layer_line.h"

namespace varnix {

namespace {

// Takes back one character: each space moves the cursor forward again, so four backspaces against
// three spaces leave it one column to the left on a blanked cell.
const std::string Erase = "\x08\x20\x08\x20\x08\x20\x08";
const std::string LineEnd = "\r\n\x1b[40m";

class KeyInput : public DoorLayerLine {};

}  // namespace

TEST_F(KeyInput, TheLineEditorByCase) {
    struct Case {
        const char* Name;
        // A negative limit asks for capitals and a painted field: -5 sends five blanks, then
        // ESC[5D to return to the field's start before the first key.
        int16_t Limit;
        const char* Field;
        std::string Typed, Line, Bytes;
    } cases[] = {
        {"upper case, field painted", -5, "\x1b[44m\x1b[37m", "ab\r", "AB",
         "Name: \x1b[44m\x1b[37m     \x1b[5DAB" + LineEnd},
        {"limit 0 takes nothing", 0, "", "abc\r", "", "Name: " + LineEnd},
        {"full line ignores keys until BS", 3, "", "abcd\x08" "e\r", "abe",
         "Name: abc" + Erase + "e" + LineEnd},
        {"ESC erases the answer", 10, "", "ab\x1b" "c\r", "c", "Name: ab" + Erase + Erase + "c" + LineEnd},
        {"ESC and BS on an empty line", 10, "", "\x1b\x08\r", "", "Name: " + LineEnd},
        {"NUL ignored, 8-bit kept", 10, "", std::string("a\0\xe9\r", 4), "a\xe9",
         "Name: a\xe9" + LineEnd},
        {"lower case kept without upper-case mode", 10, "", "aB\r", "aB", "Name: aB" + LineEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Type(c.Typed);
        // Old text in the line must not survive: the limit 0 case expects an empty answer.
        std::string line = "left over";
        int16_t limit = c.Limit;
        InputLine("Name: ", c.Field, line, limit);
        EXPECT_EQ(line, c.Line);
        // The limit is handed back as a plain size, so -5 returns as 5.
        EXPECT_EQ(limit, c.Limit < 0 ? -c.Limit : c.Limit);
        EXPECT_EQ(Received(), c.Bytes);
    }
}

TEST_F(KeyInput, HotKeyPromptWaitsForAnAllowedKeyAndAnswersInCapitals) {
    Type("xy");
    std::string keys = "yn", answer;
    std::string prompt = "\x1b[31mContinue [Y/n]? \x1b[0m";  // longer than one 12-byte piece
    HotKeyPrompt(prompt, keys, answer, 0);
    EXPECT_EQ(answer, "Y");
    // The list of allowed keys is overwritten with the answer, so a caller has to fill it again
    // before the next prompt.
    EXPECT_EQ(keys, "Y");
    EXPECT_EQ(Received(), prompt);  // neither key is echoed
}

TEST_F(KeyInput, HotKeyPromptWithoutKeysOrInAnotherModeReturnsAtOnce) {
    std::string keys, answer = "x";
    // With no allowed key nothing could end the wait, so the prompt is sent and the old answer
    // cleared.
    HotKeyPrompt("Prompt", keys, answer, 0);
    EXPECT_EQ(answer, "");
    keys = "ab";
    HotKeyPrompt("", keys, answer, 1);
    EXPECT_EQ(answer, "AB");
    EXPECT_EQ(Received(), "Prompt");
}

TEST_F(KeyInput, WaitKeyGivesOneKeyWithoutEcho) {
    Type("qr");
    EXPECT_EQ(WaitKey(), "q");
    EXPECT_EQ(WaitKey(), "r");
    EXPECT_EQ(Received(), "");
}

// Keys typed ahead arrive as one block: each prompt takes what is its own
// and leaves the rest, in order, for the next one.
TEST_F(KeyInput, APromptTakesItsKeysFromABlockAndLeavesTheRestWaiting) {
    // The first prompt skips x, x and z and takes y. The editor gets "ab", DEL removes b, and "cd"
    // fills the limit of 3. The literal is split so that c and d are not read as more hex digits
    // of \x7f.
    Type("xxzy" "ab\x7f" "cd\rN" "ext\r");
    std::string keys = "yn", answer;
    HotKeyPrompt("? ", keys, answer, 0);
    EXPECT_EQ(answer, "Y");
    std::string line;
    int16_t limit = 3;
    InputLine("Name: ", "", line, limit);
    EXPECT_EQ(line, "acd");
    keys = "n";
    HotKeyPrompt("", keys, answer, 0);
    EXPECT_EQ(answer, "N");
    limit = 10;
    InputLine("", "", line, limit);
    EXPECT_EQ(line, "ext");
    EXPECT_EQ(Received(), "? Name: ab" + Erase + "cd" + LineEnd + "ext" + LineEnd);
}

}  // namespace varnix
