// The notes beside a name list: who put an entry there, when, why and until
// when, and the patterns that stand for names the moderator cannot list one
// by one. They live in a text file of their own beside the list's file, its
// name with ".notes" after it (NAMES.LST.notes), so that the list stays a
// plain file of 35-byte records for any tool that reads one. A list without a
// notes file is checked and changed exactly as one without notes.
//
// One line an entry, six fields separated by TAB bytes:
//
//   kind  name  added  by  reason  until
//
// kind is "name" (a name that is also a record of the list) or "pattern"
// (never a record: "*" stands for any run of characters, "?" for one, and
// the rest is compared as the door compares names, without regard to the
// case of the letters). added and until are RFC 3339 times with their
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
// link is; a change through a link that leads to a file writes that file
// and leaves the link a link, even when no entry is left.
//
// Every change of the notes is made under the list's lock (name_list.h) and
// written whole to a new file beside them that then takes their place in
// one rename, synced to disk. A change of an entry writes the notes before
// the list when it adds and after the list when it removes, so that a change
// stopped half-way leaves at most a note without its record, which names no
// one and which the next change of that name replaces or removes.
#pragma once

#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "moderation/name_list.h"

namespace varnix {

/// What the notes file's name is: the list's file name with this after it.
extern const char* const NotesFileSuffix;

enum class NoteKind { Name, Pattern };

/// One entry of the notes.
struct NameNote {
    NoteKind Kind = NoteKind::Name;
    std::string Name;    ///< CP437: the name as its record holds it, or the pattern
    std::string Added;   ///< RFC 3339
    std::string By;      ///< UTF-8: the moderator's name or a login name
    std::string Reason;  ///< UTF-8; "" for none
    std::string Until;   ///< RFC 3339; "" for never
    time_t UntilTime = 0;
};

/// The notes of one list, as read.
struct NameNotes {
    std::string Path;       ///< the notes file's Linux path
    bool Present = false;   ///< the file was there
    std::vector<NameNote> Entries;
};

/// The Linux path of the notes of the list listFileName: beside the file the
/// list's name leads to (through a symbolic link), as the lock file is.
std::string NotesPathOf(const std::string& listFileName);

/// Reads the notes of the list; a missing file is no notes (Present false).
/// Throws DoorError 91 naming the file and the line for a line that is not
/// a note, and the file's DOS error when it cannot be read. With damaged
/// given, such a line is passed over instead and said there ("line 3: an
/// until time that is no RFC 3339 time"), for a repair.
void ReadNameNotes(NameNotes& notes, const std::string& listFileName, std::vector<std::string>* damaged = nullptr);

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

/// Parses one line (without its line end) into note; false with why in
/// words when it is not a note.
bool ParseNoteLine(const std::string& line, NameNote& note, std::string& why);

/// Parses an RFC 3339 time with its offset ("2026-12-22T15:04:05+01:00",
/// "...Z", a fraction of a second allowed). False when it is none.
bool ParseRfc3339(const std::string& text, time_t& when);

/// True when the note has an until that has come by now.
bool NoteExpired(const NameNote& note, time_t now);

/// True when the name key (a NameKey) matches the pattern: "*" any run of
/// characters, "?" any one, everything else as the door compares names, the
/// letters a to z without regard to case.
bool NameKeyMatchesPattern(const std::string& key, const std::string& pattern);

/// The note of kind name for key (a NameKey), nullptr when there is none.
NameNote* NoteOfKey(NameNotes& notes, const std::string& key);

/// The door's decision whether name is on the list at now: a record names
/// it and it has no note or one of its notes has not expired, or a pattern
/// that has not expired matches it. Only reads; throws as ReadNameNotes and OpenNameList.
/// With listThere, it is set to whether the list file was there to read (a
/// missing list reads as empty), so that nobody opens it again to ask.
bool NameIsListed(const std::string& listFileName, const std::string& name, time_t now, bool* listThere = nullptr);

/// A change of the list and its notes, from the lock to its release.
struct ListChange {
    std::string ListFileName;
    NameListLock Lock;
    NameNotes Notes;
    /// What the start of the change removed because it had expired, as
    /// events for the activity log ("expired entry Bob Roe removed").
    std::vector<std::string> Events;
};

/// Takes the list's lock (LockNameList), reads the notes, and removes every
/// entry whose until has come by now: its records first, then its note. A
/// name that another note of it still holds keeps its records; only the
/// expired note goes.
/// Throws, with the lock let go again, as LockNameList and ReadNameNotes.
void StartListChange(ListChange& change, const std::string& listFileName, time_t now);

/// Lets the lock go.
void FinishListChange(ListChange& change);

/// Puts note in the notes in place of any note of its name (or, for a
/// pattern, of the same pattern) and writes them. Called before the record
/// of a name is appended.
void NoteEntry(ListChange& change, const NameNote& note);

/// NoteEntry for several notes at once, with one write of the notes.
void NoteEntries(ListChange& change, const std::vector<NameNote>& notes);

/// The note of the pattern (its NameKey the same), nullptr when none.
NameNote* PatternNote(NameNotes& notes, const std::string& pattern);

/// Takes these patterns out of the notes and writes them.
void ForgetPatterns(ListChange& change, const std::vector<std::string>& patterns);

/// After a removal: when no record names key any more, its note goes too.
void ForgetNoteIfUnlisted(ListChange& change, const std::string& key);

/// ForgetNoteIfUnlisted for several keys: one pass over the list, one write
/// of the notes.
void ForgetNotesIfUnlisted(ListChange& change, const std::unordered_set<std::string>& keys);

}  // namespace varnix
