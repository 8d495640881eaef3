// When an entry of the list ends, as the shell gives it: a length from now
// ("--for 7d") or a moment ("--until 2027-01-31T18:00"). Only an end that a
// note can hold is accepted: one whose RFC 3339 stamp reads back as the same
// moment, so that no note is ever written that its reader refuses.
#pragma once

#include <ctime>
#include <string>

namespace varnix {

/// The end `length` after now: a number of at most nine digits and s, m, h,
/// d or w ("30m", "12h", "2w"). False with why in words when it is no such
/// length, is 0, or ends past the last moment a note can hold.
bool EntryEndAfter(const std::string& length, time_t now, time_t& end, std::string& why);

/// The end at `moment`: an RFC 3339 time with its offset, or a local date
/// ("2027-01-31", its start) or local date and time ("2027-01-31T18:00",
/// seconds allowed, a blank for the T). False with why in words when it is
/// none, names no such day, has passed by now, or lies past the last moment
/// a note can hold.
bool EntryEndAt(const std::string& moment, time_t now, time_t& end, std::string& why);

/// True when a note can hold when: Rfc3339Stamp(when) reads back as when
/// (not past the year 9999, in a zone whose offset RFC 3339 can write or in
/// UTC).
bool NoteCanHold(time_t when);

}  // namespace varnix
