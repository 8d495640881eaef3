#include "output/output_path.h"

// The one circle between rooms, and a deliberate one: every send checks the
// caller's time (input/supervision), and supervision sends its warnings
// through this path. The door's design has the two meet here and nowhere
// else.
#include "input/supervision.h"
#include "console/local_console.h"
#include "line/serial_link.h"
#include "door/door_layer.h"

namespace varnix {

namespace {

const std::string LineEnding = "\r\n";
const std::string Bell = "\x07";
// Destructive backspace (BS, space, BS), a space, and a destructive backspace:
// the cursor ends one column left of where it was, on a blank cell.
const std::string EraseOne = "\x08\x20\x08\x20\x08\x20\x08";

}  // namespace

void SendTextDirect(const std::string& text) {
    SerialSendString(text);
    ConsoleWrite(text, Door.Setting.LocalWindowLastRow);
}

void SendText(const std::string& text) {
    CheckTimeLeft();
    SendTextDirect(text);
}

void SendLine(const std::string& text) { SendText(text + LineEnding); }

namespace {

/// text count times over, as one send: the same bytes as count sends of
/// it, in one write to the line instead of count.
std::string Repeated(const std::string& text, int count) {
    std::string all;
    if (count > 0) all.reserve(text.size() * size_t(count));
    for (int i = 1; i <= count; ++i) all += text;
    return all;
}

}  // namespace

void SendNewLines(int count) {
    if (count > 0) SendText(Repeated(LineEnding, count));
}

void EraseChars(int count) {
    if (count > 0) SendText(Repeated(EraseOne, count));
}

void BeepCaller() { SerialSendString(Bell); }

}  // namespace varnix
