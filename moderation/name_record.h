// The record beside a name list: what the 35-byte records cannot hold, the
// notes of its entries (who, when, why, until), its patterns and the history
// of its changes, in one SQLite database beside the list's final file, its
// name with ".db" after it (NAMES.LST.db). The list's file stays the names'
// file, byte for byte, for every tool that reads one.
//
// A note whose name no record holds is stale and names no one; a record
// without a note is a plain entry. A list without a database is checked as
// one without notes, and its check opens no database: whether the file is
// there is one stat of a path the check looks at anyway.
//
// Everything the door and the tools do with the database passes through
// this file: the door's check (NameIsListed), a change of the list
// (StartListChange to FinishListChange, with the record's statements in
// between) and the history. A store of another kind (a server database for
// a door directory shared by several machines) stands in here alone.
//
// The database is kept in SQLite's rollback-journal mode with full syncs, so
// that every process of every node that reaches the file reads it whole and
// a change stopped anywhere (kill -9, a power cut) is rolled back by the
// next process that opens it. Writers wait for each other through SQLite's
// busy timeout, and every change of the list also holds the list's lock
// (name_list.h). SQL is only ever run as prepared statements with bound
// parameters.
//
// A database that cannot be read, is damaged, or is a symbolic link to no
// file (a share that is not mounted) is an error of whatever reads it (91
// for a damaged one, 53 for the link), never an empty record: the gate
// fails closed.
//
// Notes in the text form of name_notes.h beside the list (NAMES.LST.notes),
// as an older door wrote them, are read by the check as long as they are
// there, and the first change of the list takes them over into the database
// in one transaction, then renames the file (a link: the link) to
// NAMES.LST.notes.taken; a take-over stopped half-way is done again, a note
// already in the database not twice.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "moderation/name_list.h"
#include "moderation/name_notes.h"

namespace varnix {

/// What the database's name is: the list's file name with this after it.
extern const char* const RecordFileSuffix;

/// What a taken-over notes file is renamed to: its name with this after it.
extern const char* const TakenNotesSuffix;

/// One change as the history keeps it.
struct HistoryEntry {
    long long Id = 0;
    std::string At;    ///< RFC 3339
    std::string By;    ///< UTF-8: the moderator's name, or "varnix-list (login)"
    std::string What;  ///< "add", "remove", "expire", "import", "add pattern", ...
    NoteKind Kind = NoteKind::Name;
    std::string Name;  ///< CP437: the name or pattern; "" for a change of no one entry
    std::string Why;   ///< UTF-8; "" for none
};

/// A refused caller's appeal to the moderator, pending until the moderator
/// lifts the entry or dismisses it; one a caller (by his NameKey).
struct CallerAppeal {
    long long Id = 0;
    std::string At;    ///< RFC 3339
    std::string Name;  ///< CP437: the caller's name
    std::string User;  ///< the drop file's user number; "" for none
    std::string Text;  ///< UTF-8: the line he typed
};

/// The database of one list, open.
class NameRecord {
public:
    NameRecord();
    ~NameRecord();
    NameRecord(const NameRecord&) = delete;
    NameRecord& operator=(const NameRecord&) = delete;

    /// Opens the list's database. Without create, a missing one, or an
    /// empty file without its tables yet (being made, or a making stopped
    /// at once), opens nothing and gives false; with it, a missing one is made (with the
    /// list's permission bits) and its tables with it. Throws DoorError 53
    /// for a symbolic link to nothing, 75 for something that is no regular
    /// file, 91 for a file that is no database of notes.
    bool Open(const std::string& listFileName, bool create);

    /// Open for the list whose name leads to listPath (FinalLinuxPath): the
    /// database lies beside that file, through any symbolic link, as the
    /// lock file does.
    /// With oneSnapshot (and no create), everything read until Close is
    /// read as one snapshot of the database: one read transaction, not one
    /// a query, for the checks of a call, which change nothing.
    bool OpenBeside(const std::string& listPath, bool create, bool oneSnapshot = false);
    bool IsOpen() const;
    const std::string& Path() const;
    void Close();

    /// Lets the open database keep up to kib KiB of its pages in memory (a
    /// change of many rows writes fewer of them out before its commit).
    void KeepPagesInMemory(int kib);

    /// A write transaction (BEGIN IMMEDIATE), its commit and its rollback.
    void Begin();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    /// The notes of kind for key (a NameKey), in the order they were written.
    void NotesOfKey(NoteKind kind, const std::string& key, std::vector<NameNote>& out);
    /// Every note of kind.
    void NotesOfKind(NoteKind kind, std::vector<NameNote>& out);
    /// each(note) for every note of kind, in the order they were written,
    /// one row at a time.
    void EachNoteOfKind(NoteKind kind, const std::function<void(const NameNote&)>& each);
    /// Every note whose until has come by now.
    void ExpiredNotes(time_t now, std::vector<NameNote>& out);
    /// Puts note in place of every note of its kind and key.
    void PutNote(const NameNote& note);
    /// Adds note beside the others, unless one with every field the same is there.
    void InsertNoteOnce(const NameNote& note);
    /// Deletes every note of kind for key.
    void DeleteNotes(NoteKind kind, const std::string& key);
    /// Deletes the note of this Id.
    void DeleteNote(long long id);

    /// Adds entry to the history; its Id.
    long long AddHistory(const HistoryEntry& entry);
    /// The history, oldest first: every entry with key "" (all), else the
    /// entries of that NameKey.
    void History(const std::string& key, std::vector<HistoryEntry>& out);

    /// The pending appeal of the caller whose NameKey is key; false for none.
    bool AppealOf(const std::string& key, CallerAppeal& appeal);
    /// Every pending appeal, oldest first.
    void Appeals(std::vector<CallerAppeal>& out);
    /// Adds appeal (in a transaction; a second one of a caller fails).
    void AddAppeal(const CallerAppeal& appeal);
    void DeleteAppeal(long long id);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// What decided whether a name is on the list.
struct ListDecision {
    bool Listed = false;
    enum class By { Nothing, Record, Pattern, User } How = By::Nothing;
    std::string Record;    ///< CP437: the record's name, trimmed, when a record decides; the user number (OfUser)
    bool OfUser = false;   ///< a decision of DecideUser
    bool Noted = false;    ///< Note is the note that decides (a record's, or the pattern)
    NameNote Note;
    int ExpiredNotes = 0;  ///< a record's notes whose until has come
};

/// What the checks of one call (the name, the handle, the user number) read
/// beside the list, each looked up once for all of them: the file the
/// list's name leads to, the notes file not taken over yet, the record.
struct ListBeside {
    bool PathFound = false;
    std::string ListPath;  ///< FinalLinuxPath of the list's name
    PathLook ListLook;     ///< what stood at ListPath, for the list's first open
    bool Read = false;     ///< Notes and Record are read (the record opened when it is there)
    NameNotes Notes;
    NameRecord Record;
};

/// The decision NameIsListed gives, with what made it. With listThere, it is
/// set to whether the list file was there to read (a missing list reads as
/// empty), so that nobody opens it again to ask. With beside, what lies
/// beside the list is read through it: looked up there when it has not
/// been yet, and the record left open, so that the checks of one call look
/// once.
ListDecision DecideName(const std::string& listFileName, const std::string& name, time_t now,
                        bool* listThere = nullptr, ListBeside* beside = nullptr);

/// DecideName for each of names, the list read once for all of them (a
/// caller's name and handle).
std::vector<ListDecision> DecideNames(const std::string& listFileName, const std::vector<std::string>& names,
                                      time_t now, bool* listThere = nullptr, ListBeside* beside = nullptr);

/// The decision whether the BBS's user number userNumber (a key as
/// UserNumberKey gives it, the drop file's) is on the list at now: one of
/// its notes has not expired. "" is never listed. Reads as DecideName, and
/// opens the database only when its file is there.
ListDecision DecideUser(const std::string& listFileName, const std::string& userNumber, time_t now,
                        ListBeside* beside = nullptr);

/// The pending appeals, oldest first; none, and no database opened, when
/// the list has no record.
void PendingAppeals(const std::string& listFileName, std::vector<CallerAppeal>& out);

/// The pending appeal of the caller name; false for none (no record: none).
bool PendingAppealOf(const std::string& listFileName, const std::string& name, CallerAppeal& appeal);

/// The decision in words, every field as it may go to a terminal or a log:
/// "record Bob Roe (added 2026-12-01T10:00:00Z by jane; reason: flooding)".
std::string DecisionWords(const ListDecision& decision, time_t now);

/// The door's decision whether name is on the list at now: a record names
/// it and it has no note or one of its notes has not expired, or a pattern
/// that has not expired matches it. Only reads; opens the database only
/// when its file is there. Throws as OpenNameList, ReadNameNotes and
/// NameRecord::Open.
bool NameIsListed(const std::string& listFileName, const std::string& name, time_t now);

/// A change of the list and its record, from the lock to its release.
struct ListChange {
    std::string ListFileName;
    std::string By;  ///< who changes, for the history
    NameListLock Lock;
    NameRecord Record;  ///< open once the change has started
    /// What the start of the change did on its own (notes taken over,
    /// expired entries removed), as events for the activity log.
    std::vector<std::string> Events;
};

/// Takes the list's lock (LockNameList), deletes a removal's new list that
/// a removal stopped before its rename left (NAMES.LST.TMP), opens the
/// database (making it), takes over a notes file, and removes every entry whose until has come by
/// now: its records first, then its note, each into the history. A name
/// that another note of it still holds keeps its records; only the expired
/// note goes. Throws, with the lock let go again, as LockNameList,
/// ReadNameNotes and NameRecord::Open.
void StartListChange(ListChange& change, const std::string& listFileName, time_t now, const std::string& by);

/// Rolls back a transaction left open, closes the database and lets the
/// lock go.
void FinishListChange(ListChange& change);

/// A history entry of the change: now, its By, what, the name, why.
HistoryEntry ChangeEntry(const ListChange& change, const std::string& what, NoteKind kind, const std::string& name,
                         const std::string& why);

/// After a removal, in the change's transaction: the notes of every key
/// of keys that no record names any more go too.
void ForgetNotesIfUnlisted(ListChange& change, const std::vector<std::string>& keys);

}  // namespace varnix
