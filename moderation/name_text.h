// Names as text outside the door: the list holds CP437 bytes, while a
// sysop's files and terminal speak UTF-8. A name goes out as the UTF-8 of
// the glyph the PC shows for each byte (the control bytes' glyphs too), and
// comes in from UTF-8 text, or from CP437 text when the bytes are no UTF-8,
// so that a name written out and read in again is the same bytes.
#pragma once

#include <string>

namespace varnix {

/// The UTF-8 text of a CP437 name: each byte as its glyph. A NUL byte, which
/// the PC shows as a blank, becomes a blank.
std::string NameAsText(const std::string& cp437);

/// NameAsText of the size bytes at cp437, appended to out.
void AppendNameAsText(std::string& out, const char* cp437, size_t size);

/// The CP437 bytes of text: UTF-8 when it is valid UTF-8 (each character
/// to the byte whose glyph it is, ASCII as itself), otherwise CP437 as it
/// stands. False, with why in words, when the UTF-8 holds a character that
/// CP437 has no byte for or a control character (a TAB, a line end ...),
/// which no name typed at the door can hold.
bool NameFromText(const std::string& text, std::string& cp437, std::string& why);

/// True when text is valid UTF-8.
bool IsUtf8(const std::string& text);

/// text as it may go to a terminal: valid UTF-8 as it stands, but every C0
/// control byte, DEL, C1 control (U+0080 to U+009F) and byte that is no
/// UTF-8 as "?", so that a field of the notes never sends an escape
/// sequence (a window title, a screen clear) to the sysop's terminal.
std::string TextForTerminal(const std::string& text);

}  // namespace varnix
