// Text and file helpers: see text_helpers.h.
#include "door/text_helpers.h"

#include <cerrno>
#include <cfloat>
#include <cstdlib>

#include "os/dos_file.h"
#include "door/door_layer.h"

namespace varnix {

namespace {

constexpr int ScreenWidth = 80;

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
char LowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// The characters after which a name starts a new capitalised part.
bool StartsNamePart(char c) { return c == '\'' || c == ' ' || c == '-' || c == '.'; }

}  // namespace

std::string UpperCase(std::string text) {
    for (char& c : text) c = UpperLetter(c);
    return text;
}

char ProperCasedByte(const char* text, size_t i) {
    return i == 0 || StartsNamePart(text[i - 1]) ? UpperLetter(text[i]) : LowerLetter(text[i]);
}

std::string ProperCase(std::string& text) {
    // The bytes that start a part are no letters, so changing the bytes in
    // place from the front leaves each one's predecessor as it decides.
    for (size_t i = 0; i < text.size(); ++i) text[i] = ProperCasedByte(text.data(), i);
    return text;
}

std::string CentreText(const std::string& text) {
    // A text wider than the line cannot be centred: it gets no prefix rather
    // than a negative cursor move or a negative count of blanks.
    if (text.size() > size_t(ScreenWidth)) return text;
    long n = (ScreenWidth - long(text.size())) / 2;
    if (Door.AnsiMode == 1) return "\x1b[" + NumberText(int32_t(n)) + "C" + text;
    return std::string(size_t(n), ' ') + text;
}

std::string NumberText(int32_t value) {
    // Built from the magnitude as unsigned, so that the most negative value
    // needs no special case.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    return value < 0 ? "-" + digits : digits;
}

int FileExists(const std::string& path) {
    if (path.empty()) return 0;
    return DosFileExists(path) ? -1 : 0;
}

int32_t TextToLong(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    uint32_t value = 0;
    if (i < text.size() && text[i] == '&') {
        for (i += 2; i < text.size(); ++i) {
            // Letters in either case land on 10 and up: 'A' and 'a' are 17
            // and 49 above '0', both 17 in their low five bits.
            int digit = int((unsigned char)text[i]) - 48;
            if (digit > 9) digit = (digit & 31) - 7;
            value = value * 16 + uint32_t(digit);
        }
        return int32_t(value);
    }
    bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10 + uint32_t(text[i] - '0');
    return int32_t(negative ? 0u - value : value);
}

double DecimalValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The longest prefix that is a number, copied in the form strtod reads
    // (no sign, "e" for the exponent). The door never sets a locale, so
    // strtod reads the C locale's decimal point; it rounds correctly, and
    // unlike from_chars for doubles it brings in no maths library, one
    // shared library less to load at every call's start.
    std::string whole, fraction;
    while (i < text.size() && IsDigit(text[i])) whole += text[i++];
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) fraction += text[i++];
    }
    if (whole.empty() && fraction.empty()) return 0.0;
    std::string number = (whole.empty() ? "0" : whole) + "." + fraction + "0";
    long exponent = 0;
    if (i < text.size() && (UpperLetter(text[i]) == 'E' || UpperLetter(text[i]) == 'D')) {
        size_t j = i + 1;
        bool exponentNegative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponentNegative = text[j++] == '-';
        bool exponentDigits = false;
        for (; j < text.size() && IsDigit(text[j]); ++j) {
            exponentDigits = true;
            if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
        }
        if (exponentNegative) exponent = -exponent;
        if (exponentDigits) number += "e" + std::to_string(exponent);  // "1E" alone is the number 1
    }
    errno = 0;
    double value = std::strtod(number.c_str(), nullptr);
    if (errno == ERANGE) {
        // Too large or too small for a double: which one follows from the
        // place of the first significant digit.
        std::string digits = whole + fraction;
        size_t first = digits.find_first_not_of('0');
        if (first == std::string::npos) return 0.0;
        long order = long(whole.size()) - long(first) + exponent;
        value = order > 0 ? DBL_MAX : 0.0;
    }
    return negative ? -value : value;
}

}  // namespace varnix
