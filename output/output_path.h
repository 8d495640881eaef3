// Every text the caller sees goes out here, to the line and to the local
// screen alike, byte for byte: nothing is added but the line ending of
// SendLine and nothing is filtered.
#pragma once

#include <string>

namespace varnix {

/// Runs the time check, then sends text to the line and the local screen.
void SendText(const std::string& text);

/// SendText of text followed by CR LF.
void SendLine(const std::string& text);

/// Sends to the line and the local screen without the time check; used only
/// where the time check itself has something to say.
void SendTextDirect(const std::string& text);

/// SendText of CR LF, count times; nothing at all for 0 or less.
void SendNewLines(int count);

/// Erases count characters before the cursor, one 7-byte erase each.
void EraseChars(int count);

/// One bell to the caller's line only.
void BeepCaller();

}  // namespace varnix
