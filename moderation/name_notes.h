// The notes of a name list: who put an entry there, when, why and until
// when, and the patterns that stand for names the moderator cannot list one
// by one. The list's record (name_record.h) keeps them; this is their text
// form, one line a note, as a notes file beside the list's file holds them
// (NAMES.LST.notes) until the record takes the file over, and as a repair
// reads it.
//
// One line an entry, six fields separated by TAB bytes, and a seventh
// when the entry has a reason told to the refused caller:
//
//   kind  name  added  by  reason  until  [tell]
//
// kind is "name" (a name that is also a record of the list), "pattern"
// (never a record: "*" stands for any run of characters, "?" for one, and
// the rest is compared as the door compares names, without regard to the
// case of the letters) or "user" (a user number at the BBS, its name field
// the number: UserNumberKey). added and until are RFC 3339 times with their
// offset; until and reason may be empty. Inside a field a backslash starts
// an escape: "\\" a backslash, "\t" a TAB, "\n" a line feed, "\r" a carriage
// return. Lines end with LF (a CR before it is dropped); empty lines and
// lines that begin with "#" are passed over. The text is UTF-8; a name is
// its CP437 bytes as their glyphs (name_text.h).
//
// A note whose until has come counts as not listed at once, and the next
// change of the list removes it for good: its records and its note. A notes
// file that cannot be read or holds a line of another form is an error of
// whatever reads it (91 for a line that cannot be parsed), never an empty
// set of notes: the gate fails closed.
//
// Notes that are a symbolic link leading to no file (a share that is not
// mounted) are notes that cannot be read (53), as a list that is such a
// link is. A repair (WriteNameNotes) writes the whole file anew beside it,
// synced, and renames it into place; through a link it writes the file the
// link leads to and leaves the link a link.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "moderation/name_list.h"

namespace varnix {

/// What the notes file's name is: the list's file name with this after it.
extern const char* const NotesFileSuffix;

/// A name (with its record in the list), a pattern, or a user number at
/// the BBS (no record: the note is the entry).
enum class NoteKind { Name, Pattern, User };

/// One entry of the notes.
struct NameNote {
    NoteKind Kind = NoteKind::Name;
    std::string Name;    ///< CP437: the name as its record holds it, or the pattern; a user number's key (UserNumberKey)
    std::string Added;   ///< RFC 3339
    std::string By;      ///< UTF-8: the moderator's name or a login name
    std::string Reason;  ///< UTF-8; "" for none
    std::string Until;   ///< RFC 3339; "" for never
    time_t UntilTime = 0;
    std::string Tell;    ///< UTF-8: why, as the refused caller is told it; "" for nothing
    long long Id = 0;    ///< the note's number in the list's record (name_record.h); 0 in a notes file
};

/// The notes of one list, as read.
struct NameNotes {
    std::string Path;       ///< the notes file's Linux path
    bool Present = false;   ///< the file was there
    std::vector<NameNote> Entries;
};

/// Reads the notes of the list; a missing file is no notes (Present false).
/// Throws DoorError 91 naming the file and the line for a line that is not
/// a note, and the file's DOS error when it cannot be read. With damaged
/// given, such a line is passed over instead and said there ("line 3: an
/// until time that is no RFC 3339 time"), for a repair.
void ReadNameNotes(NameNotes& notes, const std::string& listFileName, std::vector<std::string>* damaged = nullptr);

/// ReadNameNotes for the list whose name leads to listPath (FinalLinuxPath):
/// the notes lie beside that file, through any symbolic link, as the lock
/// file does.
void ReadNameNotesBeside(NameNotes& notes, const std::string& listPath,
                         std::vector<std::string>* damaged = nullptr);

/// True when the note's line parses back into the same note; false with
/// why in words when it would not (a time past the year 9999).
bool NoteReadsBack(const NameNote& note, std::string& why);

/// Writes notes.Entries in place of the notes file, atomically: a new file
/// beside it, synced, renamed over it. No entries left: the file is removed.
/// An entry whose line would not read back (NoteReadsBack) is DoorError 91
/// before anything is written: no note is ever written that its reader
/// refuses. The caller holds the list's lock.
void WriteNameNotes(NameNotes& notes);

/// The line of a note, without its line end.
std::string NoteLine(const NameNote& note);
/// NoteLine(note), appended to out.
void AppendNoteLine(std::string& out, const NameNote& note);

/// Parses one line (without its line end) into note; false with why in
/// words when it is not a note.
bool ParseNoteLine(const std::string& line, NameNote& note, std::string& why);

/// Parses an RFC 3339 time with its offset ("2026-12-22T15:04:05+01:00",
/// "...Z", a fraction of a second allowed). False when it is none.
bool ParseRfc3339(const std::string& text, time_t& when);

/// A user number as the door compares it with the drop file's: a whole
/// number of 1 or more in digits without leading zeros, or a BBSDEV.DRP
/// user key (up to 64 printable ASCII bytes, no blanks), byte for byte.
/// False with why in words for anything else.
bool UserNumberKey(const std::string& text, std::string& key, std::string& why);

/// A record of the list as a line of a whole backup (export --all):
/// "record", TAB, the name without its trailing blanks, escaped as a note's
/// field is; and back. False with why for a line of another form, or a
/// name that does not fit a record or names no one.
std::string RecordLine(const std::string& record);
/// RecordLine of the size bytes at record, appended to out.
void AppendRecordLine(std::string& out, const char* record, size_t size);
bool ParseRecordLine(const std::string& line, std::string& record, std::string& why);

/// The key a note is found by: the user number itself, else the NameKey.
std::string KeyOfNote(NoteKind kind, const std::string& name);

/// True when the note has an until that has come by now.
bool NoteExpired(const NameNote& note, time_t now);

/// True when the name key (a NameKey) matches the pattern: "*" any run of
/// characters, "?" any one, everything else as the door compares names, the
/// letters a to z without regard to case.
bool NameKeyMatchesPattern(const std::string& key, const std::string& pattern);

/// The note of kind name for key (a NameKey), nullptr when there is none.
NameNote* NoteOfKey(NameNotes& notes, const std::string& key);

}  // namespace varnix
