// Names as lines of text: see name_lines.h.
#include "moderation/name_lines.h"

#include "moderation/name_list.h"
#include "moderation/name_text.h"

namespace varnix {

// Converts names between text lines and the bytes of a list record. ParseImportLine strips a
// line's wrapping and hands the rest to TextToName, whose checks run from conversion to trimming
// to key; ExportLine goes the other way, adding the backslash that ParseImportLine removes.
bool TextToName(const std::string& text, std::string& name, std::string& why) {
    std::string bytes;
    if (!NameFromText(text, bytes, why)) {
        why = "holds " + why;
        return false;
    }
    name = TrimTrailingBlanks(bytes);
    if (name.empty()) {
        why = "is empty";
        return false;
    }
    // Trimming took only trailing spaces, so a name made of FFh bytes gets this far and yields an
    // empty key.
    if (NameKey(name).empty()) {
        why = "names no one: it holds only blanks and bytes the door drops around a name";
        return false;
    }
    return true;
}

ImportLine ParseImportLine(std::string line, std::string& name, std::string& why) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') return ImportLine::Passed;
    if (line[0] == '\\') line.erase(0, 1);
    if (!TextToName(line, name, why)) {
        // This matches TextToName's exact wording, so the two must change together.
        if (why == "is empty") return ImportLine::Passed;
        why = "the name " + why;
        return ImportLine::Bad;
    }
    // Counted after conversion, so a letter that takes two bytes in UTF-8 counts once.
    if (name.size() > size_t(NameRecordLength)) {
        why = "the name is " + std::to_string(name.size()) + " bytes in CP437, a record holds " +
              std::to_string(NameRecordLength);
        return ImportLine::Bad;
    }
    return ImportLine::Name;
}

std::string ExportLine(const char* record) {
    const std::string name = TrimTrailingBlanks(std::string(record, NameRecordLength));
    if (NameKey(name).empty()) return std::string();  // names no one
    std::string text = NameAsText(name);
    const size_t first = text.find_first_not_of(' ');
    // The record "#1" goes out as "\#1", which an import does not take for a comment.
    if (text[0] == '\\' || (first != std::string::npos && text[first] == '#')) text.insert(0, "\\");
    return text;
}

}  // namespace varnix
