// The record beside a name list, in SQLite: see name_record.h.
#include "moderation/name_record.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "moderation/activity_log.h"
#include "moderation/name_text.h"
#include "os/door_error.h"
#include "os/dos_file.h"

namespace varnix {

const char* const RecordFileSuffix = ".db";
const char* const TakenNotesSuffix = ".taken";

namespace {

/// The layout of the database; user_version says which one a file holds.
constexpr int RecordVersion = 1;

const char* const RecordSchema =
    "CREATE TABLE notes(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, key BLOB NOT NULL, name BLOB NOT NULL,"
    " added TEXT NOT NULL, by TEXT NOT NULL, reason TEXT NOT NULL, tell TEXT NOT NULL, until TEXT NOT NULL,"
    " until_time INTEGER);"
    "CREATE INDEX notes_of_key ON notes(kind, key);"
    "CREATE INDEX notes_by_until ON notes(until_time) WHERE until_time IS NOT NULL;"
    "CREATE TABLE history(id INTEGER PRIMARY KEY, at TEXT NOT NULL, by TEXT NOT NULL, what TEXT NOT NULL,"
    " kind INTEGER NOT NULL, key BLOB NOT NULL, name BLOB NOT NULL, why TEXT NOT NULL);"
    "CREATE INDEX history_of_key ON history(key);"
    "CREATE TABLE appeals(id INTEGER PRIMARY KEY, at TEXT NOT NULL, key BLOB NOT NULL UNIQUE, name BLOB NOT NULL,"
    " user TEXT NOT NULL, text TEXT NOT NULL);"
    "PRAGMA user_version = 1;";

const char* const NoteColumns = "id, kind, name, added, by, reason, tell, until, until_time";

/// The statements, prepared once a database is open and kept.
enum Statement {
    NotesOfKeyStatement,
    NotesOfKindStatement,
    NameNotesInOrderStatement,
    ExpiredStatement,
    InsertNoteStatement,
    EqualNoteStatement,
    DeleteNotesStatement,
    DeleteNoteStatement,
    AddHistoryStatement,
    HistoryAllStatement,
    HistoryOfKeyStatement,
    AppealOfKeyStatement,
    AllAppealsStatement,
    InsertAppealStatement,
    DeleteAppealStatement,
    BeginStatement,
    CommitStatement,
    RollbackStatement,
    StatementCount
};

const char* StatementText(Statement which) {
    static const std::string texts[StatementCount] = {
        std::string("SELECT ") + NoteColumns + " FROM notes WHERE kind = ?1 AND key = ?2 ORDER BY id",
        std::string("SELECT ") + NoteColumns + " FROM notes WHERE kind = ?1 ORDER BY id",
        // The table in its own order, as it is kept: no sort of every row.
        std::string("SELECT ") + NoteColumns + " FROM notes NOT INDEXED WHERE kind = ?1 ORDER BY id",
        std::string("SELECT ") + NoteColumns + " FROM notes WHERE until_time IS NOT NULL AND until_time <= ?1 ORDER BY id",
        "INSERT INTO notes(kind, key, name, added, by, reason, tell, until, until_time)"
        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        "SELECT 1 FROM notes WHERE kind = ?1 AND key = ?2 AND name = ?3 AND added = ?4 AND by = ?5 AND reason = ?6"
        " AND tell = ?7 AND until = ?8",
        "DELETE FROM notes WHERE kind = ?1 AND key = ?2",
        "DELETE FROM notes WHERE id = ?1",
        "INSERT INTO history(at, by, what, kind, key, name, why) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        "SELECT id, at, by, what, kind, name, why FROM history ORDER BY id",
        "SELECT id, at, by, what, kind, name, why FROM history WHERE key = ?1 ORDER BY id",
        "SELECT id, at, name, user, text FROM appeals WHERE key = ?1",
        "SELECT id, at, name, user, text FROM appeals ORDER BY id",
        "INSERT INTO appeals(at, key, name, user, text) VALUES(?1, ?2, ?3, ?4, ?5)",
        "DELETE FROM appeals WHERE id = ?1",
        "BEGIN IMMEDIATE",
        "COMMIT",
        "ROLLBACK",
    };
    return texts[which].c_str();
}

int KindNumber(NoteKind kind) { return kind == NoteKind::Pattern ? 1 : kind == NoteKind::User ? 2 : 0; }

NoteKind KindOfNumber(long long number) {
    return number == 1 ? NoteKind::Pattern : number == 2 ? NoteKind::User : NoteKind::Name;
}

/// The door's error for what SQLite said of the database at path.
[[noreturn]] void RaiseRecordError(sqlite3* db, int rc, const std::string& path, const char* doing) {
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const std::string detail = std::string("cannot ") + doing + " " + path + ": " + message;
    const int err = db != nullptr ? sqlite3_system_errno(db) : 0;
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        RaiseDoorError(DoorErrorNumber::SharingViolation, detail);
    case SQLITE_FULL:
        RaiseDoorError(DoorErrorNumber::DiskFull, detail);
    case SQLITE_NOMEM:
        RaiseDoorError(DoorErrorNumber::OutOfMemory, detail);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        if (err != 0) RaiseDoorError(DoorErrorFromErrno(err, ErrnoContext::File), detail + " (" + ErrnoText(err) + ")");
        // A write that failed without a reason kept: a full disk or a file
        // size limit, as a short write is.
        if (rc == SQLITE_IOERR_WRITE) RaiseDoorError(DoorErrorNumber::DiskFull, detail);
        RaiseDoorError(rc == SQLITE_CANTOPEN ? DoorErrorNumber::PathAccessError : DoorErrorNumber::DeviceIoError, detail);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        RaiseDoorError(DoorErrorNumber::PathAccessError, detail);
    default:
        // A file that is no database, a damaged one, or one without the
        // tables: the record cannot be read.
        RaiseDoorError(DoorErrorNumber::DamagedNotes, detail);
    }
}

/// Whether the database's file is there: true for a regular file, false
/// for none; 53 for a link to nothing, 75 for another kind of file.
bool RecordFileThere(const std::string& path, struct stat& st) {
    // The name itself first: nothing there (the common case, a list without
    // a record) is one look; a link is then followed.
    if (lstat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT) return false;
        RaiseDoorError(DoorErrorFromErrno(err, ErrnoContext::File), "cannot open " + path + ": " + ErrnoText(err));
    }
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT)
            RaiseDoorError(DoorErrorNumber::FileNotFound, "cannot open " + path + ": a symbolic link to a file that does not exist");
        RaiseDoorError(DoorErrorFromErrno(err, ErrnoContext::File), "cannot open " + path + ": " + ErrnoText(err));
    }
    if (!S_ISREG(st.st_mode)) RaiseDoorError(DoorErrorNumber::PathAccessError, "cannot open " + path + ": not a regular file");
    return true;
}

void BindBytes(sqlite3_stmt* statement, int index, const std::string& bytes) {
    sqlite3_bind_blob(statement, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

/// The column's bytes into text, which keeps what it has room for.
void TakeColumn(sqlite3_stmt* statement, int column, std::string& text) {
    const void* bytes = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    if (bytes == nullptr) text.clear();
    else text.assign(static_cast<const char*>(bytes), size_t(size));
}

std::string ColumnBytes(sqlite3_stmt* statement, int column) {
    std::string text;
    TakeColumn(statement, column, text);
    return text;
}

/// The note of the statement's row (NoteColumns) into note.
void TakeNoteOfRow(sqlite3_stmt* statement, NameNote& note) {
    note.Id = sqlite3_column_int64(statement, 0);
    note.Kind = KindOfNumber(sqlite3_column_int64(statement, 1));
    TakeColumn(statement, 2, note.Name);
    TakeColumn(statement, 3, note.Added);
    TakeColumn(statement, 4, note.By);
    TakeColumn(statement, 5, note.Reason);
    TakeColumn(statement, 6, note.Tell);
    TakeColumn(statement, 7, note.Until);
    note.UntilTime = sqlite3_column_type(statement, 8) == SQLITE_NULL ? 0 : time_t(sqlite3_column_int64(statement, 8));
}

NameNote NoteOfRow(sqlite3_stmt* statement) {
    NameNote note;
    TakeNoteOfRow(statement, note);
    return note;
}

}  // namespace


struct NameRecord::Impl {
    sqlite3* Db = nullptr;
    std::string Path;
    bool InTransaction = false;
    sqlite3_stmt* Statements[StatementCount] = {};

    [[noreturn]] void Fail(int rc, const char* doing) { RaiseRecordError(Db, rc, Path, doing); }

    /// The statement, prepared when first wanted, reset and unbound.
    sqlite3_stmt* Get(Statement which) {
        sqlite3_stmt*& statement = Statements[which];
        if (statement == nullptr) {
            int rc = sqlite3_prepare_v3(Db, StatementText(which), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
            if (rc != SQLITE_OK) Fail(rc, "read");
        } else {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
        return statement;
    }

    /// Steps a statement that gives no rows.
    void Run(sqlite3_stmt* statement, const char* doing = "write") {
        int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE) Fail(rc, doing);
    }

    /// Steps a statement that gives notes, into out.
    void Notes(sqlite3_stmt* statement, std::vector<NameNote>& out) {
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) out.push_back(NoteOfRow(statement));
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE) Fail(rc, "read");
    }

    void Exec(const char* sql, const char* doing) {
        int rc = sqlite3_exec(Db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) Fail(rc, doing);
    }

    int UserVersion() {
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(Db, "PRAGMA user_version", -1, &statement, nullptr);
        if (rc != SQLITE_OK) Fail(rc, "read");
        rc = sqlite3_step(statement);
        int version = rc == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        sqlite3_finalize(statement);
        if (rc != SQLITE_ROW) Fail(rc, "read");
        return version;
    }

    void Close() {
        for (sqlite3_stmt*& statement : Statements) {
            sqlite3_finalize(statement);
            statement = nullptr;
        }
        if (Db != nullptr) sqlite3_close_v2(Db);
        Db = nullptr;
        InTransaction = false;
    }
};

NameRecord::NameRecord() : impl_(new Impl) {}

NameRecord::~NameRecord() { impl_->Close(); }

bool NameRecord::IsOpen() const { return impl_->Db != nullptr; }

const std::string& NameRecord::Path() const { return impl_->Path; }

bool NameRecord::InTransaction() const { return impl_->InTransaction; }

void NameRecord::Close() { impl_->Close(); }

bool NameRecord::Open(const std::string& listFileName, bool create) {
    return OpenBeside(FinalLinuxPath(listFileName), create);
}

bool NameRecord::OpenBeside(const std::string& listPath, bool create, bool oneSnapshot) {
    Impl& d = *impl_;
    d.Close();
    d.Path = listPath + RecordFileSuffix;
    struct stat st {};
    bool made = false;
    if (!RecordFileThere(d.Path, st)) {
        if (!create) return false;
        // Made here, new, with the list's permission bits (the usual ones
        // when the list is not there yet), so that SQLite opens a file
        // that is as open to others as the list is; its journal takes the
        // same bits.
        struct stat list {};
        mode_t mode = stat(listPath.c_str(), &list) == 0 ? (list.st_mode & 07777) : 0666;
        int fd = ::open(d.Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0666);
        if (fd < 0) {
            const int err = errno;
            RaiseDoorError(DoorErrorFromErrno(err, ErrnoContext::File), "cannot make " + d.Path + ": " + ErrnoText(err));
        }
        if (stat(listPath.c_str(), &list) == 0) (void)fchmod(fd, list.st_mode & 0666);
        NewFileTakesTheDirectorysOwner(fd, d.Path);  // closes fd when it throws
        ::close(fd);
        made = true;
    }
    try {
        int rc = sqlite3_open_v2(d.Path.c_str(), &d.Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) d.Fail(rc, "open");
        sqlite3_extended_result_codes(d.Db, 1);
        // Writers wait for each other here, as changes wait for the list's lock.
        sqlite3_busy_timeout(d.Db, ListLockWaitSeconds * 1000);
        // A snapshot to read changes nothing and needs no syncs; its read
        // transaction is held from the first read on until the close, which
        // ends it, so that the schema is read within it too.
        if (oneSnapshot && !create) d.Exec("BEGIN", "read");
        else d.Exec("PRAGMA synchronous = FULL", "open");
        const int version = d.UserVersion();
        if (version == 0 && create) {
            // A new file, or one whose making was stopped before its tables
            // were in: the tables, in one transaction.
            d.Exec("BEGIN IMMEDIATE", "write");
            d.InTransaction = true;
            if (d.UserVersion() == 0) d.Exec(RecordSchema, "write");
            d.Exec("COMMIT", "write");
            d.InTransaction = false;
        } else if (version == 0 && !made) {
            // Without tables: an empty file is no notes yet, a making
            // stopped at once (kill -9) or one that another node's change
            // has not committed: read as no record, the tables made by the
            // next change. Anything else is a file of another kind.
            if (st.st_size != 0)
                RaiseDoorError(DoorErrorNumber::DamagedNotes, "cannot read " + d.Path + ": a database without the tables of notes");
            d.Close();
            return false;
        } else if (version != RecordVersion) {
            RaiseDoorError(DoorErrorNumber::DamagedNotes, "cannot read " + d.Path + ": notes of layout " +
                                                              std::to_string(version) + ", which this varnix does not know");
        }
    } catch (...) {
        if (d.InTransaction) sqlite3_exec(d.Db, "ROLLBACK", nullptr, nullptr, nullptr);
        d.Close();
        if (made) {
            // A failure while the new file was made leaves nothing behind.
            (void)::unlink((d.Path + "-journal").c_str());
            (void)::unlink(d.Path.c_str());
        }
        throw;
    }
    return true;
}

void NameRecord::KeepPagesInMemory(int kib) {
    impl_->Exec(("PRAGMA cache_size = " + std::to_string(-kib)).c_str(), "open");
}

void NameRecord::Begin() {
    impl_->Run(impl_->Get(BeginStatement));
    impl_->InTransaction = true;
}

void NameRecord::Commit() {
    impl_->Run(impl_->Get(CommitStatement));
    impl_->InTransaction = false;
}

void NameRecord::Rollback() {
    if (!impl_->InTransaction) return;
    impl_->InTransaction = false;
    impl_->Run(impl_->Get(RollbackStatement));
}

void NameRecord::NotesOfKey(NoteKind kind, const std::string& key, std::vector<NameNote>& out) {
    sqlite3_stmt* statement = impl_->Get(NotesOfKeyStatement);
    sqlite3_bind_int(statement, 1, KindNumber(kind));
    BindBytes(statement, 2, key);
    impl_->Notes(statement, out);
}

void NameRecord::NotesOfKind(NoteKind kind, std::vector<NameNote>& out) {
    sqlite3_stmt* statement = impl_->Get(NotesOfKindStatement);
    sqlite3_bind_int(statement, 1, KindNumber(kind));
    impl_->Notes(statement, out);
}

void NameRecord::EachNoteOfKind(NoteKind kind, const std::function<void(const NameNote&)>& each) {
    // The names' notes, as many as the list's records, are read in the
    // table's order; patterns and user numbers, few, through their index.
    sqlite3_stmt* statement = impl_->Get(kind == NoteKind::Name ? NameNotesInOrderStatement : NotesOfKindStatement);
    sqlite3_bind_int(statement, 1, KindNumber(kind));
    int rc;
    try {
        // One note, its strings' room kept from row to row.
        NameNote note;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            TakeNoteOfRow(statement, note);
            each(note);
        }
    } catch (...) {
        sqlite3_reset(statement);
        throw;
    }
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) impl_->Fail(rc, "read");
}

void NameRecord::ExpiredNotes(time_t now, std::vector<NameNote>& out) {
    sqlite3_stmt* statement = impl_->Get(ExpiredStatement);
    sqlite3_bind_int64(statement, 1, (long long)now);
    impl_->Notes(statement, out);
}

namespace {

void BindNote(sqlite3_stmt* statement, const NameNote& note) {
    sqlite3_bind_int(statement, 1, KindNumber(note.Kind));
    BindBytes(statement, 2, KeyOfNote(note.Kind, note.Name));
    BindBytes(statement, 3, note.Name);
    BindText(statement, 4, note.Added);
    BindText(statement, 5, note.By);
    BindText(statement, 6, note.Reason);
    BindText(statement, 7, note.Tell);
    BindText(statement, 8, note.Until);
}

}  // namespace

void NameRecord::PutNote(const NameNote& note) {
    DeleteNotes(note.Kind, KeyOfNote(note.Kind, note.Name));
    sqlite3_stmt* statement = impl_->Get(InsertNoteStatement);
    BindNote(statement, note);
    if (!note.Until.empty()) sqlite3_bind_int64(statement, 9, (long long)note.UntilTime);
    impl_->Run(statement);
}

void NameRecord::InsertNoteOnce(const NameNote& note) {
    sqlite3_stmt* equal = impl_->Get(EqualNoteStatement);
    BindNote(equal, note);
    int rc = sqlite3_step(equal);
    sqlite3_reset(equal);
    if (rc == SQLITE_ROW) return;
    if (rc != SQLITE_DONE) impl_->Fail(rc, "read");
    sqlite3_stmt* statement = impl_->Get(InsertNoteStatement);
    BindNote(statement, note);
    if (!note.Until.empty()) sqlite3_bind_int64(statement, 9, (long long)note.UntilTime);
    impl_->Run(statement);
}

void NameRecord::DeleteNotes(NoteKind kind, const std::string& key) {
    sqlite3_stmt* statement = impl_->Get(DeleteNotesStatement);
    sqlite3_bind_int(statement, 1, KindNumber(kind));
    BindBytes(statement, 2, key);
    impl_->Run(statement);
}

void NameRecord::DeleteNote(long long id) {
    sqlite3_stmt* statement = impl_->Get(DeleteNoteStatement);
    sqlite3_bind_int64(statement, 1, id);
    impl_->Run(statement);
}

long long NameRecord::AddHistory(const HistoryEntry& entry) {
    sqlite3_stmt* statement = impl_->Get(AddHistoryStatement);
    BindText(statement, 1, entry.At);
    BindText(statement, 2, entry.By);
    BindText(statement, 3, entry.What);
    sqlite3_bind_int(statement, 4, KindNumber(entry.Kind));
    BindBytes(statement, 5, KeyOfNote(entry.Kind, entry.Name));
    BindBytes(statement, 6, entry.Name);
    BindText(statement, 7, entry.Why);
    impl_->Run(statement);
    return sqlite3_last_insert_rowid(impl_->Db);
}

void NameRecord::History(const std::string& key, std::vector<HistoryEntry>& out) {
    sqlite3_stmt* statement = impl_->Get(key.empty() ? HistoryAllStatement : HistoryOfKeyStatement);
    if (!key.empty()) BindBytes(statement, 1, key);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        HistoryEntry entry;
        entry.Id = sqlite3_column_int64(statement, 0);
        entry.At = ColumnBytes(statement, 1);
        entry.By = ColumnBytes(statement, 2);
        entry.What = ColumnBytes(statement, 3);
        entry.Kind = KindOfNumber(sqlite3_column_int64(statement, 4));
        entry.Name = ColumnBytes(statement, 5);
        entry.Why = ColumnBytes(statement, 6);
        out.push_back(entry);
    }
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) impl_->Fail(rc, "read");
}

namespace {

CallerAppeal AppealOfRow(sqlite3_stmt* statement) {
    CallerAppeal appeal;
    appeal.Id = sqlite3_column_int64(statement, 0);
    appeal.At = ColumnBytes(statement, 1);
    appeal.Name = ColumnBytes(statement, 2);
    appeal.User = ColumnBytes(statement, 3);
    appeal.Text = ColumnBytes(statement, 4);
    return appeal;
}

}  // namespace

bool NameRecord::AppealOf(const std::string& key, CallerAppeal& appeal) {
    sqlite3_stmt* statement = impl_->Get(AppealOfKeyStatement);
    BindBytes(statement, 1, key);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) appeal = AppealOfRow(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) impl_->Fail(rc, "read");
    return rc == SQLITE_ROW;
}

void NameRecord::Appeals(std::vector<CallerAppeal>& out) {
    sqlite3_stmt* statement = impl_->Get(AllAppealsStatement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) out.push_back(AppealOfRow(statement));
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) impl_->Fail(rc, "read");
}

void NameRecord::AddAppeal(const CallerAppeal& appeal) {
    sqlite3_stmt* statement = impl_->Get(InsertAppealStatement);
    BindText(statement, 1, appeal.At);
    BindBytes(statement, 2, NameKey(appeal.Name));
    BindBytes(statement, 3, appeal.Name);
    BindText(statement, 4, appeal.User);
    BindText(statement, 5, appeal.Text);
    impl_->Run(statement);
}

void NameRecord::DeleteAppeal(long long id) {
    sqlite3_stmt* statement = impl_->Get(DeleteAppealStatement);
    sqlite3_bind_int64(statement, 1, id);
    impl_->Run(statement);
}

void PendingAppeals(const std::string& listFileName, std::vector<CallerAppeal>& out) {
    NameRecord record;
    if (record.Open(listFileName, false)) record.Appeals(out);
}

bool PendingAppealOf(const std::string& listFileName, const std::string& name, CallerAppeal& appeal) {
    NameRecord record;
    return record.Open(listFileName, false) && record.AppealOf(NameKey(name), appeal);
}

namespace {

/// Where the list's name leads, found once.
void FindListPath(ListBeside& beside, const std::string& listFileName) {
    if (beside.PathFound) return;
    beside.ListPath = FinalLinuxPath(listFileName, &beside.ListLook);
    beside.PathFound = true;
}

/// The notes file and the record beside the list, read once.
void ReadBeside(ListBeside& beside, const std::string& listFileName) {
    FindListPath(beside, listFileName);
    if (beside.Read) return;
    ReadNameNotesBeside(beside.Notes, beside.ListPath);
    beside.Record.OpenBeside(beside.ListPath, false, true);
    beside.Read = true;
}

/// Opens the list of a check, for reading, at the file its name leads to:
/// a missing list is an empty one, a symbolic link that leads nowhere (a
/// share that is not mounted) is not.
void OpenListToCheck(NameList& list, const std::string& listFileName, ListBeside& beside) {
    FindListPath(beside, listFileName);
    list.FileName = listFileName;
    const bool throughLink = beside.ListLook.ThroughLink;
    if (!OpenLinuxRecordFileIfThere(list.File, beside.ListPath, &beside.ListLook, listFileName) && throughLink)
        RaiseDoorError(DoorErrorNumber::FileNotFound,
                       "cannot open " + listFileName + ": a symbolic link to a file that does not exist");
}

/// What the notes beside the list make of a name whose key is key (found:
/// a record of the list names it): its notes and the patterns.
void DecideByNotes(ListDecision& decision, const std::string& key, bool found, ListBeside& beside, time_t now) {
    std::vector<NameNote> notes, patterns;
    for (const NameNote& note : beside.Notes.Entries)
        if (note.Kind == NoteKind::Pattern) patterns.push_back(note);
        else if (NameKey(note.Name) == key) notes.push_back(note);
    if (beside.Record.IsOpen()) {
        if (found) beside.Record.NotesOfKey(NoteKind::Name, key, notes);
        beside.Record.NotesOfKind(NoteKind::Pattern, patterns);
    }
    if (found) {
        // A name with notes counts as listed while any of them holds: two
        // notes for one name never let it out early. A permanent note
        // decides before one with an until.
        decision.Listed = notes.empty();
        decision.How = ListDecision::By::Record;
        for (const NameNote& note : notes) {
            if (NoteExpired(note, now)) {
                ++decision.ExpiredNotes;
                continue;
            }
            if (!decision.Listed || (note.Until.empty() && !decision.Note.Until.empty())) {
                decision.Note = note;
                decision.Noted = true;
            }
            decision.Listed = true;
        }
        if (!decision.Listed) decision.How = ListDecision::By::Nothing;
    }
    for (const NameNote& note : patterns)
        if (!decision.Listed && !NoteExpired(note, now) && NameKeyMatchesPattern(key, NameKey(note.Name))) {
            decision.Listed = true;
            decision.How = ListDecision::By::Pattern;
            decision.Note = note;
            decision.Noted = true;
        }
}

}  // namespace

std::vector<ListDecision> DecideNames(const std::string& listFileName, const std::vector<std::string>& names,
                                      time_t now, bool* listThere, ListBeside* shared) {
    std::vector<std::string> keys;
    for (const std::string& name : names) keys.push_back(NameKey(name));
    ListBeside own;
    ListBeside& beside = shared != nullptr ? *shared : own;
    NameList list;
    OpenListToCheck(list, listFileName, beside);
    if (listThere != nullptr) *listThere = RecordFileIsOpen(list.File);
    const std::vector<long> found = FindNameRecords(list, keys);
    std::vector<ListDecision> decisions(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        if (found[i] != 0) decisions[i].Record = TrimTrailingBlanks(ReadNameRecord(list, found[i]));
    CloseNameList(list);
    // The notes of a notes file not taken over yet, and those of the record.
    ReadBeside(beside, listFileName);
    for (size_t i = 0; i < names.size(); ++i) DecideByNotes(decisions[i], keys[i], found[i] != 0, beside, now);
    return decisions;
}

ListDecision DecideName(const std::string& listFileName, const std::string& name, time_t now, bool* listThere,
                        ListBeside* shared) {
    return DecideNames(listFileName, {name}, now, listThere, shared)[0];
}

ListDecision DecideUser(const std::string& listFileName, const std::string& userNumber, time_t now,
                        ListBeside* shared) {
    ListDecision decision;
    decision.OfUser = true;
    decision.Record = userNumber;
    if (userNumber.empty()) return decision;
    ListBeside own;
    ListBeside& beside = shared != nullptr ? *shared : own;
    ReadBeside(beside, listFileName);
    std::vector<NameNote> notes;
    for (const NameNote& note : beside.Notes.Entries)
        if (note.Kind == NoteKind::User && note.Name == userNumber) notes.push_back(note);
    if (beside.Record.IsOpen()) beside.Record.NotesOfKey(NoteKind::User, userNumber, notes);
    // As for a name: listed while any note holds, a permanent one deciding.
    for (const NameNote& note : notes) {
        if (NoteExpired(note, now)) {
            ++decision.ExpiredNotes;
            continue;
        }
        if (!decision.Listed || (note.Until.empty() && !decision.Note.Until.empty())) decision.Note = note;
        decision.Noted = true;
        decision.Listed = true;
        decision.How = ListDecision::By::User;
    }
    return decision;
}

bool NameIsListed(const std::string& listFileName, const std::string& name, time_t now) {
    return DecideName(listFileName, name, now).Listed;
}

std::string DecisionWords(const ListDecision& decision, time_t now) {
    std::string words;
    switch (decision.How) {
    case ListDecision::By::Nothing:
        if (decision.OfUser)
            return decision.ExpiredNotes != 0 ? "no entry: the user number " + TextForTerminal(decision.Record) +
                                                    " has only notes whose until has come"
                                              : "no entry of user number " + TextForTerminal(decision.Record);
        words = decision.ExpiredNotes != 0 ? "no entry: the record " + TextForTerminal(NameAsText(decision.Record)) +
                                                 " has only notes whose until has come"
                                           : "no record and no pattern";
        return words;
    case ListDecision::By::User: words = "user number " + TextForTerminal(decision.Record); break;
    case ListDecision::By::Record: words = "record " + TextForTerminal(NameAsText(decision.Record)); break;
    case ListDecision::By::Pattern: words = "pattern " + TextForTerminal(NameAsText(decision.Note.Name)); break;
    }
    if (!decision.Noted) return words + " (no note)";
    const NameNote& note = decision.Note;
    words += " (added " + TextForTerminal(note.Added) + " by " + TextForTerminal(note.By);
    words += note.Until.empty() ? "; until: never" : "; until " + TextForTerminal(note.Until);
    if (!note.Reason.empty()) words += "; reason: " + TextForTerminal(note.Reason);
    if (!note.Tell.empty()) words += "; told: " + TextForTerminal(note.Tell);
    (void)now;
    return words + ")";
}

namespace {

/// Removes every record of the list that names one of keys, in one rewrite.
void RemoveRecordsOf(const std::string& listFileName, const std::unordered_set<std::string>& keys) {
    if (keys.empty()) return;
    NameList list;
    OpenNameList(list, listFileName, ListAccess::Read);
    std::vector<long> numbers;
    if (keys.size() <= NamesSearchedOneByOne) {
        // A few names (an expiry sweep mostly finds one): a search each.
        for (const std::string& key : keys) {
            if (key.empty()) continue;
            const std::vector<long> found = RecordsNaming(list, key);
            numbers.insert(numbers.end(), found.begin(), found.end());
        }
    } else {
        NameRecordReader reader;
        StartReadingNames(reader, list);
        for (long number = 1; const char* record = NextNameRecord(reader); ++number) {
            const std::string key = NameKey(std::string(record, NameRecordLength));
            if (!key.empty() && keys.count(key) != 0) numbers.push_back(number);
        }
    }
    if (numbers.empty()) {
        CloseNameList(list);
        return;
    }
    RemoveRecordsAtOnce(list, numbers);
}

/// Takes a notes file beside the list over into the open record: every
/// note in one transaction, then the file renamed out of the way.
void TakeOverNotes(ListChange& change, NameNotes& text) {
    NameRecord& record = change.Record;
    record.Begin();
    for (const NameNote& note : text.Entries) record.InsertNoteOnce(note);
    record.AddHistory(ChangeEntry(change, "take over", NoteKind::Name, "",
                                  std::to_string(text.Entries.size()) + " notes from " + text.Path));
    record.Commit();
    RenameLinuxFile(text.Path, text.Path + TakenNotesSuffix);
    change.Events.push_back("notes " + text.Path + " taken over into " + record.Path() + " (" +
                            std::to_string(text.Entries.size()) + " notes)");
}

}  // namespace

HistoryEntry ChangeEntry(const ListChange& change, const std::string& what, NoteKind kind, const std::string& name,
                         const std::string& why) {
    HistoryEntry entry;
    // One stamp a second: a change of many names writes as many entries.
    thread_local time_t stampedAt = -1;
    thread_local std::string stamp;
    const time_t now = time(nullptr);
    if (now != stampedAt) {
        stamp = Rfc3339Stamp(now);
        stampedAt = now;
    }
    entry.At = stamp;
    entry.By = change.By;
    entry.What = what;
    entry.Kind = kind;
    entry.Name = name;
    entry.Why = why;
    return entry;
}

void StartListChange(ListChange& change, const std::string& listFileName, time_t now, const std::string& by) {
    change.ListFileName = listFileName;
    change.By = by;
    change.Events.clear();
    LockNameList(change.Lock, listFileName);
    try {
        // Only a change that holds the lock writes the removal's new list,
        // so one standing there was left by a removal stopped before its
        // rename (kill -9, a power cut): the list in place is the old one,
        // whole, and the stray copy goes.
        RemoveLinuxEntry(RemovalFilePath(FinalLinuxPath(listFileName)));
        NameNotes text;
        ReadNameNotes(text, listFileName);
        change.Record.Open(listFileName, true);
        if (text.Present) TakeOverNotes(change, text);
        std::vector<NameNote> expired;
        change.Record.ExpiredNotes(now, expired);
        if (expired.empty()) return;
        // The names that a note still holds keep their records, whatever
        // other, expired, notes of theirs say.
        std::unordered_set<std::string> gone;
        std::vector<std::string> why;
        for (const NameNote& note : expired) {
            const std::string key = NameKey(note.Name);
            if (note.Kind == NoteKind::Pattern) {
                change.Events.push_back("expired pattern " + note.Name + " removed (until " + note.Until + ")");
                continue;
            }
            if (note.Kind == NoteKind::User) {
                change.Events.push_back("expired user number " + note.Name + " removed (until " + note.Until + ")");
                continue;
            }
            std::vector<NameNote> all;
            change.Record.NotesOfKey(NoteKind::Name, key, all);
            bool held = false;
            for (const NameNote& other : all) held = held || !NoteExpired(other, now);
            if (held) {
                change.Events.push_back("expired note of " + note.Name + " dropped; another note holds it");
            } else {
                gone.insert(key);
                change.Events.push_back("expired entry " + note.Name + " removed (until " + note.Until + ")");
            }
        }
        // Every expired name's records in one rewrite, then the notes.
        RemoveRecordsOf(listFileName, gone);
        change.Record.Begin();
        for (const NameNote& note : expired) {
            change.Record.DeleteNote(note.Id);
            const char* what = note.Kind == NoteKind::Pattern ? "expire pattern"
                               : note.Kind == NoteKind::User  ? "expire user"
                                                              : "expire";
            change.Record.AddHistory(ChangeEntry(change, what, note.Kind, note.Name, "until " + note.Until));
        }
        change.Record.Commit();
    } catch (...) {
        change.Record.Close();
        UnlockNameList(change.Lock);
        throw;
    }
}

void FinishListChange(ListChange& change) {
    try {
        change.Record.Rollback();
    } catch (const DoorError&) {
        // The file's own journal rolls it back when it is next opened.
    }
    change.Record.Close();
    UnlockNameList(change.Lock);
}

void ForgetNotesIfUnlisted(ListChange& change, const std::vector<std::string>& keys) {
    std::unordered_set<std::string> unlisted(keys.begin(), keys.end());
    if (unlisted.empty()) return;
    NameList list;
    OpenNameList(list, change.ListFileName, ListAccess::Read);
    if (unlisted.size() <= NamesSearchedOneByOne) {
        // One search of the list for the few keys, as the door's check
        // searches it.
        const std::vector<std::string> asked(unlisted.begin(), unlisted.end());
        const std::vector<long> found = FindNameRecords(list, asked);
        CloseNameList(list);
        for (size_t i = 0; i < asked.size(); ++i)
            if (found[i] == 0) change.Record.DeleteNotes(NoteKind::Name, asked[i]);
        return;
    }
    NameRecordReader reader;
    StartReadingNames(reader, list);
    while (const char* record = NextNameRecord(reader)) unlisted.erase(NameKey(std::string(record, NameRecordLength)));
    CloseNameList(list);
    for (const std::string& key : unlisted) change.Record.DeleteNotes(NoteKind::Name, key);
}

}  // namespace varnix
