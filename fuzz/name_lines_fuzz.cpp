// Names as lines of text on any bytes: a record's export line reads back by
// an import as a name the door compares the same (a NUL byte as the blank
// the PC shows for it), and sends no control byte;
// any import line gives a name that fits a record and names someone, a
// passed-over line, or a bad line with a reason.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "moderation/name_lines.h"
#include "moderation/name_list.h"

namespace varnix {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input{data, size};
    const bool asRecord = input.Byte() & 1;
    std::string text = input.Rest();
    std::string name, why;
    if (asRecord) {
        text.resize(NameRecordLength, ' ');
        const std::string line = ExportLine(text.data());
        if (line.empty()) {
            FUZZ_EXPECT(NameKey(text).empty(), "a record that names someone left out of an export");
            return 0;
        }
        for (char c : line)
            FUZZ_EXPECT(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a control byte in an export line");
        FUZZ_EXPECT(ParseImportLine(line, name, why) == ImportLine::Name, "an export line that imports as no name");
        // A NUL byte, which the PC shows as a blank, goes out as a blank.
        std::string shown = text;
        for (char& c : shown)
            if (c == '\0') c = ' ';
        FUZZ_EXPECT(NameKey(name) == NameKey(shown), "an export line that imports as another name");
        return 0;
    }
    switch (ParseImportLine(text, name, why)) {
    case ImportLine::Name:
        FUZZ_EXPECT(!name.empty() && name.size() <= size_t(NameRecordLength), "an imported name that fits no record");
        FUZZ_EXPECT(!NameKey(name).empty(), "an imported name that names no one");
        FUZZ_EXPECT(name.back() != ' ', "an imported name with a blank at its end");
        break;
    case ImportLine::Bad: FUZZ_EXPECT(!why.empty(), "a bad line without a reason"); break;
    case ImportLine::Passed: break;
    }
    return 0;
}

}  // namespace varnix
