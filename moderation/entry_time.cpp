// When an entry ends: see entry_time.h.
#include "moderation/entry_time.h"

#include <cstdio>

#include "moderation/activity_log.h"
#include "moderation/name_notes.h"

namespace varnix {

namespace {

const char* const PastNotes = "the entry would end past the last time a note can hold (the year 9999)";

}  // namespace

// Goes through the written stamp, because a stamp can parse and still name a different moment.
bool NoteCanHold(time_t when) {
    time_t back = 0;
    return ParseRfc3339(Rfc3339Stamp(when), back) && back == when;
}

bool EntryEndAfter(const std::string& length, time_t now, time_t& end, std::string& why) {
    const size_t digits = length.find_first_not_of("0123456789");
    static const std::string Units = "smhdw";
    // Runs parallel to Units, so a letter's position there picks its seconds: "2w" finds w at 4
    // and gives 2 * 604800 = 1209600.
    static const long long Seconds[] = {1, 60, 3600, 86400, 604800};
    // With "12h", digits is 2 and the size 3. The tests before the unit lookup keep its index
    // inside the string, and the nine-digit cap keeps stoll from throwing.
    if (digits == 0 || digits == std::string::npos || digits + 1 != length.size() || digits > 9 ||
        Units.find(length[digits]) == std::string::npos) {
        why = "not a length such as 30m, 12h, 7d or 2w";
        return false;
    }
    const long long count = std::stoll(length.substr(0, digits));
    if (count == 0) {
        why = "the entry would end at once";
        return false;
    }
    // At most 999999999 weeks: far past any note, and no overflow.
    end = now + time_t(count * Seconds[Units.find(length[digits])]);
    if (!NoteCanHold(end)) {
        why = PastNotes;
        return false;
    }
    return true;
}

bool EntryEndAt(const std::string& moment, time_t now, time_t& end, std::string& why) {
    time_t when = 0;
    if (!ParseRfc3339(moment, when)) {
        tm local{};
        int year, month, day, hour = 0, minute = 0, second = 0;
        char separator = 'T', rest = 0;
        // The count of fields read tells the forms apart: 3 for a bare date, 6 with hours and
        // minutes, 7 with seconds; a character after the seconds makes 8 and is refused.
        const int got = std::sscanf(moment.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &year, &month, &day, &separator,
                                    &hour, &minute, &second, &rest);
        // The size test refuses a short form such as "2027-1-31", which also reads as three
        // fields.
        const bool dateOnly = got == 3 && moment.size() == 10;
        const bool withTime = (got == 6 || got == 7) && (separator == 'T' || separator == ' ');
        if (!dateOnly && !withTime) {
            why = "not a time such as 2027-01-31 or 2027-01-31T18:00";
            return false;
        }
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        // Lets mktime work out whether daylight saving applies on that date.
        local.tm_isdst = -1;
        when = mktime(&local);
        // mktime carries an impossible day over instead of failing: 2027-02-30 comes back as 2
        // March, so the changed day gives it away.
        if (when == time_t(-1) || local.tm_mday != day || local.tm_mon != month - 1) {
            why = "no such day or time";
            return false;
        }
    }
    if (when <= now) {
        why = "that time has passed";
        return false;
    }
    if (!NoteCanHold(when)) {
        why = PastNotes;
        return false;
    }
    // Assigned only after the last test, so a refused moment leaves end as it was.
    end = when;
    return true;
}

}  // namespace varnix
