// Keys from the caller's line and the sysop's keyboard, one-key choices and
// the line editor. A key text is empty (no key), one byte, or two bytes for an
// extended local key: 0 and the PC scan code.
#pragma once

#include <cstdint>
#include <string>

namespace varnix {

/// A key without waiting; a local key wins over a waiting remote byte.
std::string ReadKey();

/// -1 when a local key waits, 1 when a remote byte waits, else 0.
int KeyWaiting();

/// Waits for a key and gives it, without echo.
std::string WaitKey();

/// Reads a line with echo. A negative limit means upper-case mode and comes
/// back positive. fieldColour, when not empty, paints an input field first.
/// CR ends the line, ESC erases it, BS and DEL (7Fh) erase the last byte;
/// other control bytes and the sysop's extended keys are neither stored nor
/// echoed.
void InputLine(const std::string& prompt, const std::string& fieldColour, std::string& line,
               int16_t& limit);

/// Sends prompt, then (mode 0, keys not empty) waits for one of keys; keys
/// and answer both come back as the chosen upper-case key.
void HotKeyPrompt(const std::string& prompt, std::string& keys, std::string& answer, int mode);

}  // namespace varnix
