#include "input/key_input.h"

#include "input/supervision.h"
#include "output/output_path.h"
#include "console/keyboard.h"
#include "line/serial_link.h"
#include "door/text_helpers.h"

namespace varnix {

namespace {

constexpr size_t PromptPiece = 12;

/// Whether a key may stand in an answer: one byte that is not a control
/// byte (below 20h). An extended local key (0 and a scan code) is not text.
bool IsTextKey(const std::string& key) { return key.size() == 1 && static_cast<unsigned char>(key[0]) >= 0x20; }

/// A byte in capitals as UpperCase gives it.
char UpperByte(char c) { return UpperCase(std::string(1, c))[0]; }

}  // namespace

std::string ReadKey() {
    PollSysop();
    std::string local = LocalKeyText();
    if (!local.empty()) return local;
    if (SerialDataWaiting()) return std::string(1, char(SerialReadChar()));
    return std::string();
}

int KeyWaiting() {
    PollSysop();  // its Alt test has just read the keyboard and the monitors
    int result = SerialDataWaiting() ? 1 : 0;
    if (LocalKeyQueued()) result = -1;
    return result;
}

std::string WaitKey() {
    CheckTimeLeft();
    for (;;) {
        AwaitInput();
        std::string key = ReadKey();
        if (!key.empty()) return key;
    }
}

namespace {

/// The line editor's state while it takes keys.
struct LineEdit {
    std::string& Line;
    int16_t Limit;
    bool UpperCase;
    std::string Echo;  ///< text keys taken and not yet echoed, sent as one
};

/// Echoes the text keys taken so far in one send.
void SendEcho(LineEdit& edit) {
    if (edit.Echo.empty()) return;
    std::string echo;
    echo.swap(edit.Echo);
    SendText(echo);
}

/// Applies one key to the line; true when it ends the line (CR).
bool EditWithKey(LineEdit& edit, std::string key) {
    if (edit.UpperCase) key = UpperCase(key);
    // DEL is what most terminals send for Backspace.
    if (key == "\x7f") key = "\x08";
    if (key == std::string(1, '\0')) return false;
    if (IsTextKey(key)) {
        // Text keys are echoed together, in one send at the next key that is
        // not text or at the end of the block.
        if (int(edit.Line.size()) < edit.Limit) {
            edit.Line += key;
            edit.Echo += key;
        }
        return false;
    }
    SendEcho(edit);
    if (key == "\r") {
        SendText("\r\n\x1b[40m");
        return true;
    }
    if (key == "\x1b") {
        EraseChars(int(edit.Line.size()));
        edit.Line.clear();
    } else if (key == "\x08") {
        if (!edit.Line.empty()) {
            edit.Line.pop_back();
            EraseChars(1);
        }
    }
    return false;
}

/// Applies the caller's waiting bytes to the line in one pass: a run of text
/// bytes goes on the line and is echoed at once; the pass stops after CR.
/// Gives true when the line has ended; the bytes after the CR stay waiting.
bool EditWithWaitingBlock(LineEdit& edit) {
    size_t count = 0;
    const unsigned char* block = SerialWaitingBlock(count);
    size_t at = 0;
    bool ended = false;
    while (at < count && !ended) {
        unsigned char byte = block[at];
        if (byte >= 0x20 && byte != 0x7f) {
            // A run of text bytes: as many as the field has room for go on
            // the line, the rest are dropped as one at a time would be.
            size_t end = at;
            while (end < count && block[end] >= 0x20 && block[end] != 0x7f) ++end;
            size_t room = edit.Limit > int(edit.Line.size()) ? size_t(edit.Limit) - edit.Line.size() : 0;
            size_t taken = end - at < room ? end - at : room;
            std::string run(reinterpret_cast<const char*>(block + at), taken);
            if (edit.UpperCase) run = UpperCase(run);
            edit.Line += run;
            edit.Echo += run;
            at = end;
            continue;
        }
        ended = EditWithKey(edit, std::string(1, char(byte)));
        ++at;
    }
    SerialTakeBytes(at);
    SendEcho(edit);
    return ended;
}

}  // namespace

void InputLine(const std::string& prompt, const std::string& fieldColour, std::string& line,
               int16_t& limit) {
    CheckTimeLeft();
    if (!prompt.empty()) SendText(prompt);
    line.clear();
    bool upperCase = false;
    if (limit < 0) {
        limit = int16_t(-limit);
        upperCase = true;
    }
    if (!fieldColour.empty())
        SendText(fieldColour + std::string(size_t(limit), ' ') + "\x1b[" + NumberText(limit) + "D");
    LineEdit edit{line, limit, upperCase, std::string()};
    for (;;) {
        // Once for each block of keys: the time, the idle limit, the sysop's
        // keys and the monitors.
        AwaitInput();
        // A local key wins over the caller's waiting bytes.
        if (LocalKeyQueued()) {
            bool ended = EditWithKey(edit, LocalKeyText());
            SendEcho(edit);
            if (ended) return;
            continue;
        }
        if (EditWithWaitingBlock(edit)) return;
    }
}

void HotKeyPrompt(const std::string& prompt, std::string& keys, std::string& answer, int mode) {
    keys = UpperCase(keys);
    CheckTimeLeft();
    for (size_t start = 0; start < prompt.size(); start += PromptPiece) {
        SendText(prompt.substr(start, PromptPiece));
        KeyWaiting();
    }
    if (mode == 0 && !keys.empty()) {
        // Which byte from the line chooses which key, for one scan of a block.
        bool offered[256] = {};
        for (int byte = 0; byte < 256; ++byte)
            offered[byte] = keys.find(UpperByte(char(byte))) != std::string::npos;
        for (;;) {
            // Once for each block of keys, as in the line editor.
            AwaitInput();
            if (LocalKeyQueued()) {
                std::string key = UpperCase(LocalKeyText());
                size_t place = key.empty() ? std::string::npos : keys.find(key);
                if (place != std::string::npos) {
                    keys = keys.substr(place, 1);
                    break;
                }
                continue;
            }
            // The first offered key of the block is the answer; the keys
            // before it are dropped, those after it wait for the next prompt.
            size_t count = 0;
            const unsigned char* block = SerialWaitingBlock(count);
            size_t at = 0;
            while (at < count && !offered[block[at]]) ++at;
            if (at == count) {
                SerialTakeBytes(count);
                continue;
            }
            keys = keys.substr(keys.find(UpperByte(char(block[at]))), 1);
            SerialTakeBytes(at + 1);
            break;
        }
    }
    answer = keys;
}

}  // namespace varnix
