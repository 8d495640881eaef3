// Code page 437, the PC's character set, and its Unicode glyphs. The local
// screen holds CP437 bytes; the sysop's terminal speaks UTF-8. Every byte has
// a visible glyph, the control bytes 01h-1Fh and 7Fh included (smiley, arrows,
// house), as the PC's character generator shows them; 00h is blank.
#pragma once

#include <cstdint>
#include <string>

namespace varnix {

/// The Unicode code point the PC shows for a CP437 byte.
uint32_t Cp437CodePoint(uint8_t byte);

/// The UTF-8 bytes of Cp437CodePoint(byte).
std::string Cp437Glyph(uint8_t byte);

/// The CP437 byte 80h-FFh whose glyph is codePoint, or -1 when there is none.
/// ASCII and the control-byte glyphs are not mapped back: a key that gives
/// one of those comes through as itself, never as a control byte.
int Cp437UpperByteOf(uint32_t codePoint);

}  // namespace varnix
