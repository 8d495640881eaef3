// The notes beside a list on any bytes: the input is the notes file. A
// repair's reading takes every line that is a note and passes over the
// rest; otherwise it reads as notes or fails with error 91 and nothing else; notes that read
// are written out again and read back the same; the door's check on them
// and patterns against names never fault.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "moderation/name_notes.h"
#include "moderation/name_record.h"
#include "os/door_error.h"

namespace varnix {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterScratchDirectory();
    WriteWholeFile("NAMES.LST", "Bob Roe                            ");
    WriteWholeFile("NAMES.LST.notes", std::string(reinterpret_cast<const char*>(data), size));
    // A repair's reading passes over every line that is no note, and what
    // it keeps can be written.
    {
        NameNotes kept;
        std::vector<std::string> damaged;
        try {
            ReadNameNotes(kept, "NAMES.LST", &damaged);
        } catch (const DoorError&) {
            FUZZ_EXPECT(false, "a repair's reading failed");
        }
        for (const NameNote& note : kept.Entries) {
            std::string why;
            FUZZ_EXPECT(NoteReadsBack(note, why), "a note a repair keeps does not read back");
        }
    }
    NameNotes notes;
    try {
        ReadNameNotes(notes, "NAMES.LST");
    } catch (const DoorError& error) {
        FUZZ_EXPECT(error.Number == DoorErrorNumber::DamagedNotes, "a notes file failed other than by error 91");
        return 0;
    }
    for (const NameNote& note : notes.Entries) {
        NameNote back;
        std::string why;
        FUZZ_EXPECT(ParseNoteLine(NoteLine(note), back, why), "a note's own line is no note");
        FUZZ_EXPECT(back.Name == note.Name && back.By == note.By && back.Reason == note.Reason &&
                        back.Until == note.Until && back.Kind == note.Kind,
                    "a note's line reads back as another note");
        NameKeyMatchesPattern(NameKey("Bob Roe"), NameKey(note.Name));
        NameKeyMatchesPattern(NameKey(note.Name), NameKey(note.Name));
    }
    NameIsListed("NAMES.LST", "Bob Roe", 1798553045);
    size_t count = notes.Entries.size();
    try {
        WriteNameNotes(notes);
        ReadNameNotes(notes, "NAMES.LST");
    } catch (const DoorError&) {
        FUZZ_EXPECT(false, "notes written out did not read back");
    }
    FUZZ_EXPECT(notes.Entries.size() == count, "notes written out read back as more or fewer");
    return 0;
}

}  // namespace varnix
