// The drop-file reader on any bytes: the first byte chooses the file's name
// (and so its kind), the rest is the file. A file of a known kind is read or
// found too short (a DOOR32.SYS or BBSDEV.DRP also unusable), always with a reason, never
// anything else, and the caller it gives builds the door's tables like any
// other.
#include <cstdint>
#include <string>

#include "door/door_tables.h"
#include "fuzz/fuzz_support.h"
#include "startup/drop_file.h"

namespace varnix {

namespace {

const char* const DropFileNames[] = {
    "DORINFO1.DEF", "DOOR.SYS", "INFO.BBS", "CALLINFO.BBS", "SFDOORS.DAT", "CHAIN.TXT", "PCBOARD.SYS",
    "DOOR32.SYS", "BBSDEV.DRP",  // the seeds in scripts/fuzz.sh count the names from 0
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterScratchDirectory();
    InputReader input{data, size};
    const std::string name = DropFileNames[input.Byte() % std::size(DropFileNames)];
    WriteWholeFile(name, input.Rest());

    CallerRecord caller;
    std::string failure;
    DropFileResult result = ReadDropFile(name, caller, failure);
    bool namesTheLine = name == "DOOR32.SYS" || name == "BBSDEV.DRP";
    FUZZ_EXPECT(result == DropFileResult::Read || result == DropFileResult::TooShort ||
                    (namesTheLine && result == DropFileResult::Unusable),
                "a drop file of a known kind was not recognised");
    FUZZ_EXPECT(result == DropFileResult::Read || !failure.empty(), "a drop file refused without a reason");
    if (result == DropFileResult::Read) {
        AnsiCodes codes;
        FillAnsiCodes(caller, codes);
        BuildDoorTexts(caller, codes);
    }
    return 0;
}

}  // namespace varnix
