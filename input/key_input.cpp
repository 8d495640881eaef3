#include "input/key_input.h"

#include "input/supervision.h"
#include "output/output_path.h"
#include "console/keyboard.h"
#include "line/serial_link.h"
#include "door/text_helpers.h"

namespace {

constexpr size_t PromptPiece = 12;

/// Whether a key may stand in an answer: one byte that is not a control
/// byte (below 20h). An extended local key (0 and a scan code) is not text.
bool IsTextKey(const std::string& key) { return key.size() == 1 && static_cast<unsigned char>(key[0]) >= 0x20; }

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
    for (;;) {
        AwaitInput();
        std::string key = WaitKey();
        if (upperCase) key = UpperCase(key);
        // DEL is what most terminals send for Backspace.
        if (key == "\x7f") key = "\x08";
        if (key == std::string(1, '\0')) continue;
        if (key == "\r") {
            SendText("\r\n\x1b[40m");
            return;
        }
        if (key == "\x1b") {
            EraseChars(int(line.size()));
            line.clear();
        } else if (key == "\x08") {
            if (!line.empty()) {
                line.pop_back();
                EraseChars(1);
            }
        } else if (IsTextKey(key) && int(line.size()) < limit) {
            SendText(key);
            line += key;
        }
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
        for (;;) {
            AwaitInput();
            if (KeyWaiting() == 0) continue;
            std::string key = UpperCase(WaitKey());
            size_t place = key.empty() ? std::string::npos : keys.find(key);
            if (place != std::string::npos) {
                keys = keys.substr(place, 1);
                break;
            }
        }
    }
    answer = keys;
}
