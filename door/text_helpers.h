// Small text and file helpers shared by every part of the door. Texts are
// byte strings in code page 437; case changes touch only the letters a to z.
// None of them keeps state; CentreText reads the door layer's AnsiMode.
#pragma once

#include <cstdint>
#include <string>

namespace varnix {

/// Lower-cases the letters A to Z, then upper-cases the first byte and every
/// byte that follows an apostrophe, a blank, a hyphen or a full stop. Changes
/// text to the result and returns it; an empty text stays empty.
std::string ProperCase(std::string& text);

/// The byte that ProperCase puts at position i (from 0) of text, which has at
/// least i + 1 bytes: upper case at the start and after an apostrophe, a
/// blank, a hyphen or a full stop, lower case elsewhere. It lets a text be
/// compared in proper case without being copied.
char ProperCasedByte(const char* text, size_t i);

/// The text with a to z made A to Z; no other byte changes.
std::string UpperCase(std::string text);

/// text centred on an 80-column line: n = (80 - length) / 2, then "\e[nC" in
/// front when Door.AnsiMode is 1, otherwise n blanks. A text longer than 80
/// bytes gets nothing in front (there is no room to centre it).
std::string CentreText(const std::string& text);

/// The decimal digits of value with a leading "-" when negative; nothing else.
std::string NumberText(int32_t value);

/// -1 when path names a file that can be opened for reading, otherwise 0
/// (also for an empty path). Creates nothing.
int FileExists(const std::string& path);

/// The drop-file number rule: leading blanks skipped; "&" and the character
/// after it (normally "H") introduce hexadecimal digits read without a check
/// (a byte's value is its code minus 48 and, when that is above 9, the low
/// five bits of that minus 7, so "A" and "a" are 10); otherwise an optional
/// "-" and the run of decimal digits.
/// 0 when there are no digits. Arithmetic wraps at 32 bits.
int32_t TextToLong(const std::string& text);

/// A number in the usual decimal notation: leading blanks skipped, an
/// optional sign, digits, an optional fraction and an optional exponent
/// ("E" or "D", optional sign, digits); reading stops at the first character
/// that cannot continue the number, and a text without one is 0. Never gives
/// infinity or NaN: too large a value is the largest finite one.
double DecimalValue(const std::string& text);

}  // namespace varnix
