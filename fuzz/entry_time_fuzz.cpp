// The times of the shell on any bytes: the input picks a time zone, the
// moment "now", whether the text is a length (--for) or a moment (--until),
// and the text. Every end that is accepted lies after now and reads back
// from a note as the same moment; an RFC 3339 time on its own parses or
// not, and never faults.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "fuzz/fuzz_support.h"
#include "moderation/activity_log.h"
#include "moderation/entry_time.h"
#include "moderation/name_notes.h"

namespace varnix {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const Zones[] = {"UTC0", "XXX-24:30", "XXX+23:59:30", "EST5EDT,M3.2.0,M11.1.0", "XXX-14",
                                        "XXX+12", "CET-1CEST,M3.5.0,M10.5.0/3", "XXX-5:45"};
    InputReader input{data, size};
    setenv("TZ", Zones[input.Byte() % (sizeof Zones / sizeof *Zones)], 1);
    tzset();
    // Now: a moment between 1970 and the 2100s.
    uint32_t seconds = 0;
    for (int i = 0; i < 4; ++i) seconds = seconds << 8 | input.Byte();
    const time_t now = time_t(seconds) + (input.Byte() & 1 ? time_t(1) << 32 : 0);
    const bool length = input.Byte() & 1;
    const std::string text = input.Rest();

    time_t parsed = 0;
    ParseRfc3339(text, parsed);

    time_t end = 0;
    std::string why;
    const bool accepted = length ? EntryEndAfter(text, now, end, why) : EntryEndAt(text, now, end, why);
    FUZZ_EXPECT(accepted || !why.empty(), "a time refused without a reason");
    if (!accepted) return 0;
    FUZZ_EXPECT(end > now, "an accepted end that is not after now");
    FUZZ_EXPECT(NoteCanHold(end), "an accepted end that a note cannot hold");
    NameNote note;
    note.Name = "Bob Roe";
    note.Added = Rfc3339Stamp(now);
    note.By = "jane";
    note.Until = Rfc3339Stamp(end);
    FUZZ_EXPECT(ParseRfc3339(note.Until, note.UntilTime) && note.UntilTime == end, "an end's stamp reads back otherwise");
    if (NoteCanHold(now)) FUZZ_EXPECT(NoteReadsBack(note, why), "a note of an accepted end does not read back");
    return 0;
}

}  // namespace varnix
