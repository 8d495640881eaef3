#include "console/keyboard.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "os/clock.h"
#include "os/look_gate.h"
#include "console/cp437.h"
#include "console/sysop_terminal.h"

namespace varnix {

namespace {

constexpr uint8_t Esc = 0x1B;

/// Scan codes of the letters a to z, as the PC keyboard reports them with Alt.
const uint8_t LetterScan[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a b c d e f g h i j k l m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n o p q r s t u v w x y z
};

struct ByteScan {
    uint8_t Byte;
    uint8_t Scan;
};

/// Alt with a key that is not a letter: digits 1..9, 0 give 120..129 (the
/// PC's Alt-number codes), the rest their enhanced-keyboard Alt codes.
const ByteScan AltOtherScan[] = {
    {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125}, {'7', 126},
    {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131}, {'[', 0x1A}, {']', 0x1B},
    {';', 0x27}, {'\'', 0x28}, {'`', 0x29}, {'\\', 0x2B}, {',', 0x33}, {'.', 0x34},
    {'/', 0x35}, {0x7F, 0x0E}, {0x08, 0x0E}, {0x0D, 0x1C}, {0x09, 0xA5},
};

struct SequenceScan {
    const char* Sequence;
    uint8_t Scan;
};

/// Function and cursor keys as xterm, vt220/rxvt and the Linux console send
/// them, modifiers taken off (see NormalSequence).
const SequenceScan KeySequences[] = {
    {"\x1b[A", 0x48}, {"\x1b[B", 0x50}, {"\x1b[C", 0x4D}, {"\x1b[D", 0x4B},
    {"\x1b[H", 0x47}, {"\x1b[F", 0x4F}, {"\x1b[Z", 0x0F},
    {"\x1bOA", 0x48}, {"\x1bOB", 0x50}, {"\x1bOC", 0x4D}, {"\x1bOD", 0x4B},
    {"\x1bOH", 0x47}, {"\x1bOF", 0x4F},
    {"\x1bOP", 0x3B}, {"\x1bOQ", 0x3C}, {"\x1bOR", 0x3D}, {"\x1bOS", 0x3E},
    {"\x1b[P", 0x3B}, {"\x1b[Q", 0x3C}, {"\x1b[R", 0x3D}, {"\x1b[S", 0x3E},
    {"\x1b[11~", 0x3B}, {"\x1b[12~", 0x3C}, {"\x1b[13~", 0x3D}, {"\x1b[14~", 0x3E},
    {"\x1b[15~", 0x3F}, {"\x1b[17~", 0x40}, {"\x1b[18~", 0x41}, {"\x1b[19~", 0x42},
    {"\x1b[20~", 0x43}, {"\x1b[21~", 0x44}, {"\x1b[23~", 0x85}, {"\x1b[24~", 0x86},
    {"\x1b[[A", 0x3B}, {"\x1b[[B", 0x3C}, {"\x1b[[C", 0x3D}, {"\x1b[[D", 0x3E},
    {"\x1b[[E", 0x3F},
    {"\x1b[1~", 0x47}, {"\x1b[2~", 0x52}, {"\x1b[3~", 0x53}, {"\x1b[4~", 0x4F},
    {"\x1b[5~", 0x49}, {"\x1b[6~", 0x51}, {"\x1b[7~", 0x47}, {"\x1b[8~", 0x4F},
};

/// Longest run of parameter bytes looked at in a key sequence; a longer one
/// is no key.
constexpr size_t SequenceParameterLimit = 16;

DecodedKey Whole(size_t length, uint8_t ascii, uint8_t scan = 0, bool alt = false) {
    DecodedKey decoded;
    decoded.Answer = KeyDecode::Whole;
    decoded.Length = length;
    decoded.Key.Ascii = ascii;
    decoded.Key.Scan = scan;
    decoded.Key.AltHeld = alt;
    return decoded;
}

DecodedKey Partial() {
    DecodedKey decoded;
    decoded.Answer = KeyDecode::Partial;
    return decoded;
}

DecodedKey NotKey(size_t length) {
    DecodedKey decoded;
    decoded.Answer = KeyDecode::NotKey;
    decoded.Length = length;
    return decoded;
}

/// A byte that is not part of an escape sequence. Backspace arrives as DEL
/// from most terminals and is the PC's BS; NUL (Ctrl+@) is the PC's
/// extended key 03h.
DecodedKey PlainByte(uint8_t byte) {
    if (byte == 0x7F) return Whole(1, 0x08);
    if (byte == 0x00) return Whole(1, 0, 0x03);
    return Whole(1, byte);
}

/// A character typed on a UTF-8 terminal: its CP437 byte, as the PC keyboard
/// would give it. A character CP437 lacks is no key; a byte that does not
/// start a well-formed sequence is taken as it is.
DecodedKey Utf8Character(const std::string& bytes, bool settled) {
    uint8_t lead = uint8_t(bytes[0]);
    size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0) return PlainByte(lead);
    uint32_t code = lead & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) return settled ? PlainByte(lead) : Partial();
        uint8_t next = uint8_t(bytes[i]);
        if ((next & 0xC0) != 0x80) return PlainByte(lead);
        code = (code << 6) | (next & 0x3F);
    }
    int byte = Cp437UpperByteOf(code);
    if (byte < 0) return NotKey(length);
    return Whole(length, uint8_t(byte));
}

/// The sequence with modifier parameters taken off, so that Ctrl+Up
/// (ESC [ 1 ; 5 A) is Up and Shift+F5 (ESC [ 15 ; 2 ~) is F5.
std::string NormalSequence(const std::string& sequence, size_t parameterStart, size_t finalAt) {
    std::string parameters = sequence.substr(parameterStart, finalAt - parameterStart);
    char final = sequence[finalAt];
    std::string prefix = sequence.substr(0, parameterStart);
    std::string first = parameters.substr(0, parameters.find(';'));
    if (final == '~') return prefix + first + final;
    if (prefix == "\x1bO") return prefix + final;  // ESC O 5 P: F1 with a modifier
    if (first.empty() || first == "1") return prefix + final;
    return sequence.substr(0, finalAt + 1);
}

DecodedKey LookUpSequence(const std::string& sequence, size_t length) {
    for (const SequenceScan& entry : KeySequences)
        if (sequence == entry.Sequence) return Whole(length, 0, entry.Scan);
    return NotKey(length);
}

/// ESC [ or ESC O and what follows: parameter bytes, then one final byte.
DecodedKey EscapeSequence(const std::string& bytes, bool settled) {
    // Alt+[ and Alt+O start sequences too; they are known for keys once
    // nothing more follows.
    if (bytes.size() == 2) {
        if (!settled) return Partial();
        return Whole(2, 0, bytes[1] == 'O' ? LetterScan['o' - 'a'] : 0x1A, true);
    }
    size_t start = 2;
    if (bytes[1] == '[' && bytes[2] == '[') {
        // The Linux console's F1-F5: ESC [ [ and one letter.
        if (bytes.size() == 3) return settled ? NotKey(3) : Partial();
        return LookUpSequence(bytes.substr(0, 4), 4);
    }
    size_t at = start;
    while (at < bytes.size() && uint8_t(bytes[at]) >= 0x20 && uint8_t(bytes[at]) <= 0x3F) ++at;
    if (at - start > SequenceParameterLimit) {
        // No key is this long: what has come of it is dropped, its final
        // byte too when it is there.
        if (at < bytes.size() && uint8_t(bytes[at]) >= 0x40 && uint8_t(bytes[at]) <= 0x7E) ++at;
        return NotKey(at);
    }
    if (at == bytes.size()) return settled ? NotKey(at) : Partial();
    uint8_t final = uint8_t(bytes[at]);
    // A byte that cannot end a sequence ends it unread; it starts the next key.
    if (final < 0x40 || final > 0x7E) return NotKey(at);
    return LookUpSequence(NormalSequence(bytes.substr(0, at + 1), start, at), at + 1);
}

DecodedKey AltKey(uint8_t byte) {
    uint8_t letter = byte >= 'A' && byte <= 'Z' ? uint8_t(byte - 'A' + 'a') : byte;
    if (letter >= 'a' && letter <= 'z') return Whole(2, 0, LetterScan[letter - 'a'], true);
    for (const ByteScan& entry : AltOtherScan)
        if (entry.Byte == byte) return Whole(2, 0, entry.Scan, true);
    return NotKey(2);
}

// ---- The local keyboard buffer ----

/// Keys the buffer holds; more typed ahead are dropped.
constexpr size_t KeyBufferLimit = 64;

std::string PendingBytes;        // read from the terminal, not yet whole keys
std::deque<PcKey> WaitingKeys;   // decoded, not yet taken
int64_t LastArrivalMs = 0;
LookGate KeyboardLooks;          // spaces out the looks at an idle keyboard
void (*OtherKeySource)() = nullptr;  // the monitors' keys, when a socket listens

int64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void NoteKeyboardQuietAtWake() { CountAsLook(KeyboardLooks); }

namespace {

/// Takes what the keyboard has without waiting and decodes every whole key.
void PumpKeyboard() {
    if (OtherKeySource) OtherKeySource();  // the monitors' keys come in behind those already read
    int fd = SysopKeyboardFd();
    if (fd >= 0 && TimeToLook(KeyboardLooks)) {
        // Bounded, so a flood of bytes cannot hold the door here.
        for (int round = 0; round < 16; ++round) {
            pollfd ready{fd, POLLIN, 0};
            int answer = poll(&ready, 1, 0);
            if (answer < 0 && errno == EINTR) continue;
            if (answer > 0) LookAgainSoon(KeyboardLooks);
            if (answer <= 0) break;
            char buffer[256];
            ssize_t count = read(fd, buffer, sizeof buffer);
            if (count > 0) {
                PendingBytes.append(buffer, size_t(count));
                LastArrivalMs = MonotonicMilliseconds();
                continue;
            }
            if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // End of file or a read error: the keyboard is gone for the run.
            NoteSysopKeyboardEnded();
            break;
        }
    }
    if (PendingBytes.empty()) return;
    bool settled = SysopKeyboardFd() < 0 ||
                   MonotonicMilliseconds() - LastArrivalMs >= KeySettleMilliseconds;
    while (!PendingBytes.empty()) {
        DecodedKey decoded = DecodeKey(PendingBytes, settled);
        if (decoded.Answer == KeyDecode::Partial) break;
        if (decoded.Answer == KeyDecode::Whole && WaitingKeys.size() < KeyBufferLimit)
            WaitingKeys.push_back(decoded.Key);
        PendingBytes.erase(0, decoded.Length);
    }
}

}  // namespace

DecodedKey DecodeKey(const std::string& bytes, bool settled) {
    uint8_t first = uint8_t(bytes[0]);
    if (first >= 0x80) return Utf8Character(bytes, settled);
    if (first != Esc) return PlainByte(first);
    if (bytes.size() == 1) return settled ? Whole(1, Esc) : Partial();
    uint8_t second = uint8_t(bytes[1]);
    if (second == '[' || second == 'O') return EscapeSequence(bytes, settled);
    // ESC ESC: the first is the ESC key, the second starts the next key.
    if (second == Esc) return Whole(1, Esc);
    if (second >= 0x80) {
        // Alt with a character beyond ASCII: the PC has no such key.
        DecodedKey character = Utf8Character(bytes.substr(1), settled);
        if (character.Answer == KeyDecode::Partial) return character;
        return NotKey(1 + character.Length);
    }
    return AltKey(second);
}

std::string KeyTextOf(const PcKey& key) {
    if (key.Ascii != 0) return std::string(1, char(key.Ascii));
    return std::string(1, '\0') + char(key.Scan);
}

int AltKeyUp() {
    PumpKeyboard();
    return !WaitingKeys.empty() && WaitingKeys.front().AltHeld ? 0 : -1;
}

int LocalKeyWaiting() {
    PumpKeyboard();
    return WaitingKeys.empty() ? 0 : -1;
}

int LocalKeyQueued() { return WaitingKeys.empty() ? 0 : -1; }

int ReadLocalKey() {
    PcKey key;
    if (!TakeLocalKey(key)) return 0;
    return key.Ascii != 0 ? key.Ascii : -key.Scan;
}

std::string LocalKeyText() {
    PcKey key;
    return TakeLocalKey(key) ? KeyTextOf(key) : std::string();
}

bool TakeLocalKey(PcKey& key) {
    if (WaitingKeys.empty()) return false;
    key = WaitingKeys.front();
    WaitingKeys.pop_front();
    return true;
}

void PushLocalKey(const PcKey& key) {
    if (WaitingKeys.size() < KeyBufferLimit) WaitingKeys.push_back(key);
}

int LocalKeySettleMilliseconds() {
    if (PendingBytes.empty()) return -1;
    int64_t left = KeySettleMilliseconds - (MonotonicMilliseconds() - LastArrivalMs);
    return left > 0 ? int(left) : 0;
}

void DiscardLocalKeys() {
    PendingBytes.clear();
    WaitingKeys.clear();
    LookAgainSoon(KeyboardLooks);
}

void SetOtherKeySource(void (*fetch)()) { OtherKeySource = fetch; }

}  // namespace varnix
