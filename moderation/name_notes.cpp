// The notes beside a name list: see name_notes.h.
#include "moderation/name_notes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "door/text_helpers.h"
#include "moderation/name_text.h"
#include "os/door_error.h"
#include "os/dos_file.h"

namespace varnix {

// Keeps the notes of a name list as a text file beside it, one TAB-separated line for each note,
// and turns those lines into NameNote values and back. Reading goes through ReadNameNotesBeside,
// which hands each line to ParseNoteLine; writing goes through WriteNameNotes, which builds the
// lines with NoteLine and replaces the file by a rename. Both work on one NameNotes, so it must be
// read first: that sets the Path and Present which the write relies on. The remaining functions
// compare names, user numbers, patterns and times with the notes, or carry single list records as
// text lines.
const char* const NotesFileSuffix = ".notes";

namespace {

/// Six fields, and a seventh for the told reason when there is one.
constexpr size_t NoteFields = 7;
// The new notes are written under this suffix in the directory of the file they replace, so the
// rename that puts them in place stays within one file system.
const char* const NewNotesSuffix = ".new";
// The leading '#' makes ReadNameNotesBeside pass over this line.
const char* const NotesHeading =
    "# kind\tname\tadded\tby\treason\tuntil\t[tell] (TAB-separated; \\\\ \\t \\n \\r escape)";

/// field's bytes from `from` on, appended to out with its escapes.
void AppendEscapedFrom(std::string& out, const std::string& field, size_t from) {
    for (size_t at = from; at < field.size(); ++at) {
        switch (char c = field[at]) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

/// The place of the first byte from `from` on that a field escapes, npos for none.
size_t FirstToEscape(const std::string& text, size_t from = 0) {
    for (size_t at = from; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\\' || c == '\t' || c == '\n' || c == '\r') return at;
    }
    return std::string::npos;
}

/// field, escaped, appended to out.
void AppendEscaped(std::string& out, const std::string& field) {
    const size_t first = FirstToEscape(field);
    if (first == std::string::npos) {
        out += field;
        return;
    }
    out.append(field, 0, first);
    AppendEscapedFrom(out, field, first);
}

/// The text of the CP437 name of size bytes at cp437 (NameAsText) as a
/// field, appended to out: escaped only where it holds what a field may not.
void AppendEscapedName(std::string& out, const char* cp437, size_t size) {
    const size_t name = out.size();
    AppendNameAsText(out, cp437, size);
    if (FirstToEscape(out, name) == std::string::npos) return;
    const std::string text = out.substr(name);
    out.resize(name);
    AppendEscaped(out, text);
}

/// The bytes from..to of a line, escapes undone, into out.
bool Unescaped(const char* from, const char* to, std::string& out) {
    out.clear();
    out.reserve(size_t(to - from));
    for (const char* at = from; at < to; ++at) {
        char c = *at;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last byte has nothing to escape. It is refused, as an unknown escape
        // is, so damage shows instead of being read as text.
        if (++at == to) return false;
        switch (*at) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// Reads exactly count decimal digits from at, without sign or blanks; a text too short gives false
// before any byte is touched. value may hold a partial number after a false return.
bool Digits(const std::string& text, size_t at, size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

/// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
long long DaysFromCivil(int year, int month, int day) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yoe = year - era * 400;
    // The day of the March-based year: 1 March gives 0, 1 January gives (153 * 10 + 2) / 5 = 306.
    const long long doy = (153LL * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days. For 1970-01-01 the year becomes 1969, era 4, yoe 369,
    // doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Uses lstat, so a link whose target is missing still counts as a link; stat would fail on it.
bool IsSymbolicLink(const std::string& linuxPath) {
    struct stat st {};
    return lstat(linuxPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

// Takes a date, a 'T', a time, an optional fraction and a required zone, and gives seconds since
// 1970 in UTC. when is set only on success.
bool ParseRfc3339(const std::string& text, time_t& when) {
    int year, month, day, hour, minute, second;
    // The length test must come before the separators are indexed: 19 bytes is the shortest date
    // and time, "2024-05-01T12:00:00".
    if (!Digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !Digits(text, 5, 2, month) ||
        text[7] != '-' || !Digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
        !Digits(text, 11, 2, hour) || text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' ||
        !Digits(text, 17, 2, second))
        return false;
    static const int MonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // MonthDays allows 29 days in February, so the leap year test is separate. Second 60 is let
    // through for leap seconds and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > MonthDays[month - 1] ||
        (month == 2 && day == 29 && !LeapYear(year)) || hour > 23 || minute > 59 || second > 60)
        return false;
    size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        size_t digits = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        // A point needs at least one digit after it. The fraction is checked but dropped, as when
        // holds whole seconds.
        if (at == digits) return false;
    }
    long long offset = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int hours, minutes;
        if (!Digits(text, at + 1, 2, hours) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !Digits(text, at + 4, 2, minutes) || hours > 23 || minutes > 59)
            return false;
        // The offset is how far local time is ahead of UTC, so it is subtracted below: "+02:00"
        // gives 7200, and 1970-01-01T02:00:00+02:00 becomes 0.
        offset = (hours * 60LL + minutes) * 60 * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return false;
    }
    // Anything after the zone makes the whole text invalid.
    if (at != text.size()) return false;
    long long seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600LL + minute * 60LL + second - offset;
    when = time_t(seconds);
    return true;
}

void AppendNoteLine(std::string& out, const NameNote& note) {
    out += note.Kind == NoteKind::Pattern ? "pattern" : note.Kind == NoteKind::User ? "user" : "name";
    out += '\t';
    AppendEscapedName(out, note.Name.data(), note.Name.size());
    for (const std::string* field : {&note.Added, &note.By, &note.Reason, &note.Until}) {
        out += '\t';
        AppendEscaped(out, *field);
    }
    // A told reason has a seventh field; without one the line has six.
    if (!note.Tell.empty()) {
        out += '\t';
        AppendEscaped(out, note.Tell);
    }
}

std::string NoteLine(const NameNote& note) {
    std::string line;
    AppendNoteLine(line, note);
    return line;
}

// On false, why holds a phrase for the caller's message, and note may be partly filled, so it must
// not be used.
bool ParseNoteLine(const std::string& line, NameNote& note, std::string& why) {
    std::string fields[NoteFields];
    size_t count = 0;
    for (size_t at = 0;; ++count) {
        size_t tab = line.find('\t', at);
        size_t end = tab == std::string::npos ? line.size() : tab;
        // Fields past the seventh are counted but not stored, so the count can be reported without
        // writing past the array.
        if (count < NoteFields && !Unescaped(line.data() + at, line.data() + end, fields[count])) {
            why = "a backslash that starts no escape";
            return false;
        }
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    // A seventh field is there only for a told reason: NoteLine writes one
    // line for each note, and an empty seventh is none of its lines.
    if ((++count != NoteFields && count != NoteFields - 1) || (count == NoteFields && fields[NoteFields - 1].empty())) {
        why = std::to_string(count) + " fields where a note has " + std::to_string(NoteFields - 1) + " (" +
              std::to_string(NoteFields) + " with a told reason)";
        return false;
    }
    note = NameNote();
    if (fields[0] == "name")
        note.Kind = NoteKind::Name;
    else if (fields[0] == "pattern")
        note.Kind = NoteKind::Pattern;
    else if (fields[0] == "user")
        note.Kind = NoteKind::User;
    else {
        why = "no kind \"name\", \"pattern\" or \"user\"";
        return false;
    }
    std::string userWhy;
    // The number is stored as its key, so "007" in the file gives the Name "7".
    if (note.Kind == NoteKind::User && !UserNumberKey(fields[1], note.Name, userWhy)) {
        why = "a user number that " + userWhy;
        return false;
    }
    std::string nameWhy;
    if (note.Kind != NoteKind::User && (!NameFromText(fields[1], note.Name, nameWhy) || TrimTrailingBlanks(note.Name).empty())) {
        why = nameWhy.empty() ? "an empty name" : "a name with " + nameWhy;
        return false;
    }
    time_t added = 0;
    if (!ParseRfc3339(fields[2], added)) {
        why = "an added time that is no RFC 3339 time";
        return false;
    }
    note.Added = fields[2];
    note.By = fields[3];
    note.Reason = fields[4];
    note.Until = fields[5];
    note.Tell = fields[6];
    // An empty until is valid and means the note has no end; NoteExpired tests the text before it
    // looks at UntilTime.
    if (!note.Until.empty() && !ParseRfc3339(note.Until, note.UntilTime)) {
        why = "an until time that is no RFC 3339 time";
        return false;
    }
    return true;
}

// Links are followed first, so a list reached by several links has one set of notes, beside the
// real file.
void ReadNameNotes(NameNotes& notes, const std::string& listFileName, std::vector<std::string>* damaged) {
    ReadNameNotesBeside(notes, FinalLinuxPath(listFileName), damaged);
}

void ReadNameNotesBeside(NameNotes& notes, const std::string& listPath, std::vector<std::string>* damaged) {
    notes.Path = listPath + NotesFileSuffix;
    notes.Present = false;
    notes.Entries.clear();
    // Nothing by that name, not even a link (the common case): no notes,
    // after one look.
    struct stat there {};
    // Only ENOENT ends the read quietly here. Other failures go on to the open below.
    if (lstat(notes.Path.c_str(), &there) != 0 && errno == ENOENT) return;
    DosFile file;
    if (!OpenLinuxRecordFileIfThere(file, notes.Path)) {
        // No notes; but a symbolic link to nothing (a share that is not
        // mounted) is notes that cannot be read, never an empty set.
        if (IsSymbolicLink(notes.Path))
            RaiseDoorError(DoorErrorNumber::FileNotFound,
                           "cannot open " + notes.Path + ": a symbolic link to a file that does not exist");
        return;
    }
    notes.Present = true;
    std::string text(size_t(RecordFileLength(file)), '\0');
    // The text is cut to the number of bytes the read returned, so no zero bytes remain if the
    // file became shorter after its length was taken.
    text.resize(ReadFileBytes(file, 0, text.empty() ? nullptr : &text[0], text.size()));
    CloseRecordFile(file);
    size_t lineNumber = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // A last line without a line end is still read.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        // Accepts files saved with CR LF line ends. A CR that belongs to a field is written as an
        // escape, so none is lost here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        NameNote note;
        std::string why;
        if (ParseNoteLine(line, note, why)) {
            notes.Entries.push_back(note);
            continue;
        }
        // Without a damaged list the first bad line stops the read, so a caller does not go on
        // with part of the notes. With one, the bad lines are reported there and the good ones
        // kept.
        if (damaged == nullptr)
            RaiseDoorError(DoorErrorNumber::DamagedNotes, "cannot read " + notes.Path + ": line " + std::to_string(lineNumber) +
                                             " is no note: " + why);
        damaged->push_back("line " + std::to_string(lineNumber) + ": " + why);
    }
}

// Gives the one form in which user numbers are compared. Digits lose their leading zeros, so
// "0042" and "42" both give "42"; other text of up to 64 printable ASCII bytes is kept as it is,
// case included. why completes a sentence beginning "a user number that".
bool UserNumberKey(const std::string& text, std::string& key, std::string& why) {
    constexpr size_t LongestUserKey = 64;
    if (text.empty()) {
        why = "is empty";
        return false;
    }
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        // For zeros alone the search finds nothing and min gives the text's length, so the key
        // comes out empty and is refused below.
        key = text.substr(std::min(text.find_first_not_of('0'), text.size()));
        if (key.empty()) {
            why = "is 0 (numbers start at 1)";
            return false;
        }
        return true;
    }
    if (text.size() > LongestUserKey) {
        why = "is longer than 64 bytes";
        return false;
    }
    // Bytes from 80h up are refused whether char is signed or not: they are either negative, and
    // so below the blank, or above '~'.
    for (char c : text)
        if (c <= ' ' || c > '~') {
            why = "holds a blank, a control character or a byte that is no ASCII";
            return false;
        }
    key = text;
    return true;
}

void AppendRecordLine(std::string& out, const char* record, size_t size) {
    while (size > 0 && record[size - 1] == ' ') --size;
    out += "record\t";
    AppendEscapedName(out, record, size);
}

std::string RecordLine(const std::string& record) {
    std::string line;
    AppendRecordLine(line, record.data(), record.size());
    return line;
}

bool ParseRecordLine(const std::string& line, std::string& record, std::string& why) {
    const std::string kind = "record\t";
    std::string text;
    // Exactly one TAB is allowed, the one after the kind; a TAB inside the name arrives as an
    // escape.
    if (line.compare(0, kind.size(), kind) != 0 || line.find('\t', kind.size()) != std::string::npos) {
        why = "no record line";
        return false;
    }
    if (!Unescaped(line.data() + kind.size(), line.data() + line.size(), text)) {
        why = "a backslash that starts no escape";
        return false;
    }
    std::string nameWhy;
    // A record with an empty NameKey would match no one, and one over 35 bytes would be cut when
    // stored, so both are refused.
    if (!NameFromText(text, record, nameWhy) || NameKey(record).empty() || record.size() > size_t(NameRecordLength)) {
        why = !nameWhy.empty() ? "a name with " + nameWhy
              : NameKey(record).empty() ? std::string("a name that names no one")
                                        : std::string("a name longer than a record (35 bytes)");
        return false;
    }
    return true;
}

// User keys skip NameKey because its proper case and cut to 35 bytes would change them.
std::string KeyOfNote(NoteKind kind, const std::string& name) { return kind == NoteKind::User ? name : NameKey(name); }

// Writes the note to a line and parses it again in memory. A user note named "007" fails, as it
// comes back as "7", and so does an UntilTime that disagrees with the Until text.
bool NoteReadsBack(const NameNote& note, std::string& why) {
    NameNote back;
    why.clear();
    if (!ParseNoteLine(NoteLine(note), back, why)) return false;
    if (back.Kind != note.Kind || back.Name != note.Name || back.Added != note.Added || back.By != note.By ||
        back.Reason != note.Reason || back.Until != note.Until || back.Tell != note.Tell || (!note.Until.empty() && back.UntilTime != note.UntilTime)) {
        why = "a field that reads back otherwise";
        return false;
    }
    return true;
}

void WriteNameNotes(NameNotes& notes) {
    // Every note is checked before any file is touched, so one that fails leaves the old notes in
    // place.
    for (const NameNote& note : notes.Entries) {
        std::string why;
        if (!NoteReadsBack(note, why))
            RaiseDoorError(DoorErrorNumber::DamagedNotes, "cannot write " + notes.Path + ": the note of " + NameAsText(note.Name) +
                                             " would not read back: " + why);
    }
    // Notes that are a symbolic link (shared by several lists) are written
    // where the link leads, and the link stays.
    const bool link = IsSymbolicLink(notes.Path);
    const std::string path = link ? FinalLinuxPath(notes.Path) : notes.Path;
    // With no entries left a plain notes file is deleted. A link is kept, and its target is
    // rewritten with the heading alone.
    if (notes.Entries.empty() && !link) {
        if (notes.Present) DeleteLinuxFile(notes.Path);
        notes.Present = false;
        return;
    }
    std::string text = std::string(NotesHeading) + "\n";
    for (const NameNote& note : notes.Entries) text += NoteLine(note) + "\n";
    const std::string newPath = path + NewNotesSuffix;
    RemoveLinuxEntry(newPath);  // a leftover of a change that was stopped
    DosFile file;
    OpenLinuxRecordFile(file, newPath, RecordOpen::CreateNew);
    try {
        WriteFileBytes(file, 0, text.data(), text.size());
        DosFile like;
        // The permission bits come from the old notes, or from the list itself when there were
        // none; its path is the notes' path without the suffix.
        const std::string likePath = notes.Present ? notes.Path : notes.Path.substr(0, notes.Path.size() - std::strlen(NotesFileSuffix));
        try {
            OpenLinuxRecordFile(like, likePath, RecordOpen::ReadOnly);
            KeepFileMode(file, like);
        } catch (const DoorError&) {
            // Neither notes nor list to take the bits from: the usual ones.
        }
        // The sync must come before the rename, or a crash could leave the final name on a file
        // whose data never reached the disk.
        SyncRecordFile(file);
        CloseRecordFile(file);
        RenameLinuxFile(newPath, path);
    } catch (const DoorError&) {
        // The half-made file is closed and removed. A failure of that removal is swallowed so that
        // the caller gets the first error.
        CloseRecordFile(file);
        try {
            RemoveLinuxEntry(newPath);
        } catch (const DoorError&) {
        }
        throw;
    }
    notes.Present = true;
}

// The until time itself already counts as expired.
bool NoteExpired(const NameNote& note, time_t now) { return !note.Until.empty() && now >= note.UntilTime; }

// Compares without regard to letter case, and the whole key must match, not a part of it. No
// recursion is needed: a mismatch goes back only to the latest star.
bool NameKeyMatchesPattern(const std::string& key, const std::string& pattern) {
    const std::string text = UpperCase(key), wild = UpperCase(pattern);
    size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        if (p < wild.size() && (wild[p] == '?' || wild[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < wild.size() && wild[p] == '*') {
            starP = p++;
            starT = t;
        } else if (starP != std::string::npos) {
            // The star takes one more character and matching resumes after it. With key "ABAC" and
            // pattern "*AC", 'B' fails against 'C', starT moves to 1 and then 2, and "AC" matches
            // to the end.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < wild.size() && wild[p] == '*') ++p;
    // Stars left at the end may match nothing; any other leftover pattern character means the key
    // was too short.
    return p == wild.size();
}

// Gives the first note of kind Name whose name has this key, passing over patterns and users. key
// must already be a NameKey. The pointer leads into notes.Entries, so adding or removing entries
// can make it invalid.
NameNote* NoteOfKey(NameNotes& notes, const std::string& key) {
    for (NameNote& note : notes.Entries)
        if (note.Kind == NoteKind::Name && NameKey(note.Name) == key) return &note;
    return nullptr;
}

}  // namespace varnix
