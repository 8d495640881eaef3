// Names between CP437 and UTF-8: see name_text.h.
#include "moderation/name_text.h"

#include <cstdint>
#include <cstdio>

#include "console/cp437.h"

namespace varnix {

namespace {

/// Decodes the UTF-8 character at text[at]; false when it is not one.
bool NextCodePoint(const std::string& text, size_t& at, uint32_t& code) {
    const auto byte = [&](size_t i) { return uint8_t(text[i]); };
    uint8_t first = byte(at);
    size_t length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3
                                     : (first & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return false;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
    // starts as 2, then becomes 0x82 and at last 0x20AC.
    code = length == 1 ? first : first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return false;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by length, this refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two
    // bytes must reach. Surrogates and codes past U+10FFFF are refused too.
    static const uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < Smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    // The position moves only on success, so after a failure it still marks where the bad sequence
    // began.
    at += length;
    return true;
}

/// The CP437 byte whose glyph is code, -1 when there is none. ASCII is
/// itself; the glyphs of the control bytes give those bytes.
int ByteOfGlyph(uint32_t code) {
    if (code < 0x80) return int(code);
    for (int byte = 1; byte < 0x20; ++byte)
        if (Cp437CodePoint(uint8_t(byte)) == code) return byte;
    if (Cp437CodePoint(0x7F) == code) return 0x7F;
    return Cp437UpperByteOf(code);
}

}  // namespace

void AppendNameAsText(std::string& out, const char* cp437, size_t size) {
    // Printable ASCII, most names, is its own glyph: runs of it go as they are.
    for (size_t at = 0; at < size;) {
        size_t run = at;
        while (run < size && uint8_t(cp437[run]) >= 0x20 && uint8_t(cp437[run]) < 0x7F) ++run;
        out.append(cp437 + at, run - at);
        if (run == size) break;
        out += cp437[run] == '\0' ? std::string(" ") : Cp437Glyph(uint8_t(cp437[run]));
        at = run + 1;
    }
}

std::string NameAsText(const std::string& cp437) {
    std::string text;
    AppendNameAsText(text, cp437.data(), cp437.size());
    return text;
}

bool IsUtf8(const std::string& text) {
    uint32_t code = 0;
    for (size_t at = 0; at < text.size();)
        if (!NextCodePoint(text, at, code)) return false;
    return true;
}

bool NameFromText(const std::string& text, std::string& cp437, std::string& why) {
    cp437.clear();
    if (!IsUtf8(text)) {
        // Bytes from 0x80 up pass as they are. On a refusal cp437 already holds the whole text, so
        // only the return value tells.
        cp437 = text;  // CP437 as it stands
        for (char c : text)
            if (uint8_t(c) < 0x20 || c == '\x7f') {
                why = "a control character";
                return false;
            }
        return true;
    }
    uint32_t code = 0;
    for (size_t at = 0; at < text.size();) {
        // The result needs no check: IsUtf8 has walked the same bytes, so each call advances.
        NextCodePoint(text, at, code);
        // This must come before ByteOfGlyph, which would hand a control code back as its own byte.
        // The glyph U+263A passes and becomes byte 0x01.
        if (code < 0x20 || code == 0x7F) {
            why = "a control character";
            return false;
        }
        int byte = ByteOfGlyph(code);
        if (byte < 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", unsigned(code));
            why = std::string("the character ") + hex + ", which CP437 has not";
            return false;
        }
        cp437 += char(byte);
    }
    return true;
}

std::string TextForTerminal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    uint32_t code = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t from = at;
        if (!NextCodePoint(text, at, code)) {
            out += '?';
            // One byte is skipped, not the expected length, so a valid character after a broken
            // lead byte survives: E2 41 gives "?A".
            at = from + 1;
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            out += '?';
        } else {
            out.append(text, from, at - from);
        }
    }
    return out;
}

}  // namespace varnix
