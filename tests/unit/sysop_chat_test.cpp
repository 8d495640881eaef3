// The chat's shared line: what each key does on the caller's screen,
// including the word wrap at 80 bytes.
#include <gtest/gtest.h>

#include "input/sysop_chat.h"
#include "tests/support/door_layer_line.h"

namespace varnix {

namespace {

// Gives ChatTypeKey a prepared line and one key, then compares both results: the line it leaves
// behind and the bytes the caller receives. Erase builds the expected bytes for taking characters
// back, seven for each, which blank a cell and end with the cursor on it.
std::string Erase(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += "\x08\x20\x08\x20\x08\x20\x08";
    return bytes;
}

class ChatLine : public DoorLayerLine {};

}  // namespace

TEST_F(ChatLine, KeysAndTheWordWrap) {
    struct Case {
        const char* Name;
        std::string Before, Key, After, Bytes;
    } cases[] = {
        {"a key is echoed", "abc", "d", "abcd", "d"},
        {"CR starts a new line", "abc", "\r", "", "\r\n"},
        {"BS takes back the last byte", "abc", "\x08", "ab", Erase(1)},
        {"BS on an empty line", "", "\x08", "", ""},
        {"the idle pass sends nothing", "abc", "", "abc", ""},
        {"last blank at 60: 19 erased, the word moves down", std::string(59, 'a') + " " + std::string(19, 'b'),
         "c", std::string(19, 'b') + "c", Erase(19) + "\r\n" + std::string(19, 'b') + "c"},
        {"a blank as the 80th byte starts an empty line", std::string(79, 'a'), " ", "", "\r\n"},
        {"a blank at 79 moves only the new key", std::string(78, 'a') + " ", "z", "z", "\r\nz"},
        {"no blank: the buffer restarts without a line end", std::string(79, 'a'), "b", "", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string line = c.Before;
        // The line is changed in place. In the 60 case it holds 59 + 1 + 19 = 79 bytes and the key
        // makes 80, so the 19 after the blank move down.
        ChatTypeKey(line, c.Key);
        EXPECT_EQ(line, c.After);
        EXPECT_EQ(Received(), c.Bytes);
    }
}

}  // namespace varnix
