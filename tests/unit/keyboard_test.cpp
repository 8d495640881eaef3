// The sysop's keys: the decoder from terminal bytes to PC keys, checked from
// byte strings, and the key primitives (a key waiting, the next key) reading a pseudo-terminal that
// stands in for the sysop's terminal.
#include <gtest/gtest.h>

#include <poll.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/sysop_terminal.h"
#include "tests/support/pty_pair.h"

namespace varnix {

namespace {

/// A key as ReadLocalKey gives it, "alt " in front when Alt was held.
std::string KeyName(const PcKey& key) {
    int value = key.Ascii != 0 ? key.Ascii : -key.Scan;
    return (key.AltHeld ? "alt " : "") + std::to_string(value);
}

/// The keys of bytes decoded front to back, as the keyboard buffer would
/// take them; "partial" at the end when the rest waits for more bytes.
std::vector<std::string> Keys(std::string bytes, bool settled) {
    std::vector<std::string> keys;
    while (!bytes.empty()) {
        DecodedKey decoded = DecodeKey(bytes, settled);
        if (decoded.Answer == KeyDecode::Partial) {
            keys.push_back("partial");
            break;
        }
        if (decoded.Answer == KeyDecode::Whole) keys.push_back(KeyName(decoded.Key));
        bytes.erase(0, decoded.Length);
    }
    return keys;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(KeyDecoder, OrdinaryBytesAreTheirAsciiCodes) {
    struct Case {
        std::string Bytes;
        Names Expected;
    } cases[] = {
        {"a", {"97"}},
        {"Z", {"90"}},
        {"\r", {"13"}},
        {"\x03", {"3"}},
        {"\b", {"8"}},
        {"\x7f", {"8"}},               // the Backspace key of most terminals is the PC's BS
        {std::string(1, '\0'), {"-3"}},  // Ctrl+@ is the PC's extended 03h
        {"\xc3\xa9", {"130"}},         // é typed on a UTF-8 terminal: CP437 82h
        {"\xe2\x96\x91", {"176"}},     // ░
        {"\xe2\x82\xac", {}},          // € has no CP437 code: no key
        {"\xe9" "a", {"233", "97"}},    // not UTF-8: the byte as it came
        {"\xc3" "a", {"195", "97"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Keys(c.Bytes, false), c.Expected) << testing::PrintToString(c.Bytes);
}

TEST(KeyDecoder, AltWithALetterOrDigitIsItsScanCode) {
    const char letters[] = "qwertyuiopasdfghjklzxcvbnm";
    const int scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                         33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
    for (int i = 0; i < 26; ++i) {
        std::string expected = "alt " + std::to_string(-scans[i]);
        EXPECT_EQ(Keys(std::string("\x1b") + letters[i], false), Names{expected}) << letters[i];
        // Upper case is the same key; ESC O alone could still become F1.
        EXPECT_EQ(Keys(std::string("\x1b") + char(letters[i] - 32), true), Names{expected}) << letters[i];
    }
    const char digits[] = "1234567890-=";
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Keys(std::string("\x1b") + digits[i], false), Names{"alt " + std::to_string(-120 - i)})
            << digits[i];
}

TEST(KeyDecoder, FunctionAndCursorKeysInTheirTerminalForms) {
    struct Case {
        const char* Bytes;
        int Scan;
    } cases[] = {
        {"\x1bOP", 0x3B},    {"\x1bOQ", 0x3C},    {"\x1bOR", 0x3D},    {"\x1bOS", 0x3E},
        {"\x1b[11~", 0x3B},  {"\x1b[12~", 0x3C},  {"\x1b[13~", 0x3D},  {"\x1b[14~", 0x3E},
        {"\x1b[[A", 0x3B},   {"\x1b[[B", 0x3C},   {"\x1b[[C", 0x3D},   {"\x1b[[D", 0x3E},
        {"\x1b[[E", 0x3F},   {"\x1b[15~", 0x3F},  {"\x1b[17~", 0x40},  {"\x1b[18~", 0x41},
        {"\x1b[19~", 0x42},  {"\x1b[20~", 0x43},  {"\x1b[21~", 0x44},
        {"\x1b[A", 0x48},    {"\x1b[B", 0x50},    {"\x1b[D", 0x4B},    {"\x1b[C", 0x4D},
        {"\x1bOA", 0x48},    {"\x1bOB", 0x50},    {"\x1bOD", 0x4B},    {"\x1bOC", 0x4D},
        {"\x1b[H", 0x47},    {"\x1b[F", 0x4F},    {"\x1bOH", 0x47},    {"\x1bOF", 0x4F},
        {"\x1b[1~", 0x47},   {"\x1b[4~", 0x4F},   {"\x1b[7~", 0x47},   {"\x1b[8~", 0x4F},
        {"\x1b[5~", 0x49},   {"\x1b[6~", 0x51},   {"\x1b[2~", 0x52},   {"\x1b[3~", 0x53},
        {"\x1b[1;5A", 0x48}, {"\x1b[1;2P", 0x3B}, {"\x1b[15;2~", 0x3F}, {"\x1b[3;5~", 0x53},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Keys(c.Bytes, false), Names{std::to_string(-c.Scan)}) << testing::PrintToString(c.Bytes);
}

TEST(KeyDecoder, SeveralKeysInOneRead) {
    struct Case {
        std::string Bytes;
        Names Expected;
    } cases[] = {
        {"abc", {"97", "98", "99"}},
        {"\x1b" "c\x1b[A", {"alt -46", "-72"}},
        {"x\x1bhy", {"120", "alt -35", "121"}},
        {"\x1bOP\x1b[24~\r", {"-59", "-134", "13"}},
        {"\x1b[B\x1b[B\x1b[B", {"-80", "-80", "-80"}},
        {"\x1b\x1b[D", {"27", "-75"}},
        {"hi\x1b", {"104", "105", "partial"}},
        {"\x1b[1", {"partial"}},
        {"\x1b[[", {"partial"}},
        {"\x1bO", {"partial"}},
        {"\xe2\x96", {"partial"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Keys(c.Bytes, false), c.Expected) << testing::PrintToString(c.Bytes);
}

TEST(KeyDecoder, WhatWaitsIsDecidedOnceNothingMoreFollows) {
    struct Case {
        std::string Bytes;
        Names Expected;
    } cases[] = {
        {"\x1b", {"27"}},
        {"\x1bO", {"alt -24"}},
        {"\x1b[", {"alt -26"}},
        {"\x1b[1", {}},
        {"\x1b[[", {}},
        {"\xe2\x96", {"226", "150"}},
        {"\xe9", {"233"}},
        {"\x1b\x1b", {"27", "27"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Keys(c.Bytes, true), c.Expected) << testing::PrintToString(c.Bytes);
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
    struct Case {
        std::string Bytes;
        Names Expected;
    } cases[] = {
        {"\x1b[99~a", {"97"}},
        {"\x1b[200~pasted\x1b[201~", {"112", "97", "115", "116", "101", "100"}},
        {"\x1b[M", {}},
        {"\x1b[?1;2cq", {"113"}},
        {"\x1bOxq", {"113"}},
        {"\x1b\x01q", {"113"}},
        {"\x1b\xc3\xa9q", {"113"}},
        {"\x1b[12\r", {"13"}},  // a byte that cannot end a sequence starts the next key
        {"\x1b[" + std::string(40, '1') + "~z", {"122"}},  // far too long for a key
    };
    for (const Case& c : cases)
        EXPECT_EQ(Keys(c.Bytes, false), c.Expected) << testing::PrintToString(c.Bytes);
}

TEST(KeyDecoder, KeyTextIsOneByteOrZeroAndTheScanCode) {
    PcKey plain;
    plain.Ascii = 'y';
    PcKey extended;
    extended.Scan = 0x13;
    extended.AltHeld = true;
    EXPECT_EQ(KeyTextOf(plain), "y");
    EXPECT_EQ(KeyTextOf(extended), std::string("\0\x13", 2));
}

// ---- The primitives on a terminal ----

class LocalKeyboard : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenPtyPair(pty, 25, 80));
        slave = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        DiscardLocalKeys();
        OpenSysopTerminalOn(slave, -1);
    }
    void TearDown() override {
        CloseSysopTerminal();
        DiscardLocalKeys();
        if (slave >= 0) close(slave);
    }
    /// Types bytes and waits until the door's side can read them.
    void Type(const std::string& bytes) {
        ASSERT_TRUE(WriteMaster(pty, bytes));
        pollfd ready{slave, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 5000), 1);
    }
    /// Waits (at most 5 s) for a whole key to be waiting.
    bool AwaitKey() {
        for (int i = 0; i < 500; ++i) {
            if (LocalKeyWaiting() == -1) return true;
            poll(nullptr, 0, 10);
        }
        return false;
    }
    PtyPair pty;
    int slave = -1;
};

TEST_F(LocalKeyboard, KeysOfOneReadComeOneAtATimeWithTheirAltMark) {
    Type("\x1br\x1b[Ax\x1b=");
    ASSERT_TRUE(AwaitKey());
    EXPECT_EQ(AltKeyUp(), 0);
    EXPECT_EQ(ReadLocalKey(), -19);
    EXPECT_EQ(AltKeyUp(), -1);
    EXPECT_EQ(LocalKeyText(), std::string("\0\x48", 2));
    EXPECT_EQ(LocalKeyWaiting(), -1);
    EXPECT_EQ(ReadLocalKey(), 'x');
    EXPECT_EQ(AltKeyUp(), 0);
    EXPECT_EQ(LocalKeyText(), std::string("\0\x83", 2));
    EXPECT_EQ(LocalKeyWaiting(), 0);
    EXPECT_EQ(ReadLocalKey(), 0);
    EXPECT_EQ(LocalKeyText(), "");
    EXPECT_EQ(AltKeyUp(), -1);
}

TEST_F(LocalKeyboard, LoneEscapeIsTheEscapeKeyAfterTheDelay) {
    Type("\x1b");
    ASSERT_TRUE(AwaitKey());
    EXPECT_EQ(AltKeyUp(), -1);
    EXPECT_EQ(ReadLocalKey(), 27);
}

TEST_F(LocalKeyboard, TerminalIsInRawModeWhileOpen) {
    termios settings{};
    ASSERT_TRUE(MasterTermios(pty, settings));
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON), 0u);
    Type("\r\x03\x1a");  // CR untranslated; Ctrl+C and Ctrl+Z are keys, not signals
    ASSERT_TRUE(AwaitKey());
    EXPECT_EQ(ReadLocalKey(), 13);
    EXPECT_EQ(ReadLocalKey(), 3);
    EXPECT_EQ(ReadLocalKey(), 26);
}

TEST_F(LocalKeyboard, EndOfTheKeyboardMeansNoMoreKeys) {
    Type("k");
    ASSERT_TRUE(AwaitKey());
    CloseMaster(pty);
    EXPECT_EQ(LocalKeyWaiting(), -1);  // a key taken before the end still counts
    EXPECT_EQ(SysopKeyboardFd(), -1);
    EXPECT_EQ(ReadLocalKey(), 'k');
    EXPECT_EQ(LocalKeyWaiting(), 0);
    EXPECT_EQ(ReadLocalKey(), 0);
}

TEST(NoLocalKeyboard, NoKeyEverArrives) {
    CloseSysopTerminal();
    DiscardLocalKeys();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    OpenSysopTerminalOn(fds[0], -1);  // a pipe is no terminal: no keyboard
    EXPECT_EQ(SysopKeyboardFd(), -1);
    EXPECT_EQ(LocalKeyWaiting(), 0);
    EXPECT_EQ(ReadLocalKey(), 0);
    EXPECT_EQ(LocalKeyText(), "");
    EXPECT_EQ(AltKeyUp(), -1);
    CloseSysopTerminal();
    close(fds[0]);
    close(fds[1]);
}

}  // namespace varnix
