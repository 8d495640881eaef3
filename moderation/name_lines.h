// Names as lines of text outside the door: a name given on the shell's
// command line, a line of a file of names to import, and the line that an
// export writes for a record, which an import reads back as the same name.
#pragma once

#include <string>

namespace varnix {

/// A name or pattern of the command line or of an imported line, in CP437,
/// without its trailing blanks; false with why in words ("is empty", "holds
/// a control character", "names no one: ...") when it cannot be one.
bool TextToName(const std::string& text, std::string& name, std::string& why);

/// What a line of an import file holds.
enum class ImportLine {
    Name,    ///< a name that fits a record
    Passed,  ///< a blank line or a comment (its first character other than a blank is #)
    Bad,     ///< no name that fits a record: why says so
};

/// Reads one line of an import file (without its LF): trailing blanks, TABs
/// and a CR dropped, a "\" at its start taken away, UTF-8 or CP437 text.
ImportLine ParseImportLine(std::string line, std::string& name, std::string& why);

/// The line (without its LF) that an export writes for a 35-byte record:
/// the CP437 bytes as their glyphs, a "\" before a name that begins with one
/// or whose first character other than a blank is "#"; "" for a record that
/// names no one, which an export leaves out.
std::string ExportLine(const char* record);

}  // namespace varnix
