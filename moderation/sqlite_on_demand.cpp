// The door's SQLite, loaded when a record is first opened. Most calls meet
// a list without a record and never touch SQLite, so the door does not link
// libsqlite3 (its loading and relocation would cost every call), and links
// this file instead: the few functions of SQLite that the record
// (name_record.cpp) calls, with SQLite's own signatures, each forwarding to
// libsqlite3.so.0 opened by dlopen on the first call. varnix-list, the
// tests and the fuzz targets link libsqlite3 itself. A function of SQLite
// that the record begins to call is added here too, to the list below and
// as a definition: the door does not link without it.
//
// A library that cannot be loaded, or lacks one of the functions, is a
// store that cannot be opened: sqlite3_open_v2 says SQLITE_CANTOPEN with no
// handle, and sqlite3_errstr (and sqlite3_errmsg) give the loader's reason,
// so that the record's open fails as for a file it cannot open and the
// caller is refused with an error report.
#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdio>

namespace varnix {
namespace {

const char* const SqliteLibrary = "libsqlite3.so.0";

// Every function used, once: the table's members and the loader's names.
#define VARNIX_SQLITE_FUNCTIONS(X)                                                                                     \
    X(bind_blob) X(bind_int) X(bind_int64) X(bind_text) X(busy_timeout) X(clear_bindings) X(close_v2) X(column_blob) \
    X(column_bytes) X(column_int) X(column_int64) X(column_type) X(errmsg) X(errstr) X(exec)                         \
    X(extended_result_codes) X(finalize) X(last_insert_rowid) X(open_v2) X(prepare_v2) X(prepare_v3) X(reset)       \
    X(step) X(system_errno)

struct SqliteFunctions {
#define VARNIX_SQLITE_MEMBER(name) decltype(&::sqlite3_##name) name = nullptr;
    VARNIX_SQLITE_FUNCTIONS(VARNIX_SQLITE_MEMBER)
#undef VARNIX_SQLITE_MEMBER
};

/// Why the library is not there, once a load has failed.
char LoadFailure[512];

/// The library's functions, or null when it cannot be loaded (LoadFailure
/// says why). Loaded on the first call, once; never unloaded.
const SqliteFunctions* Loaded() {
    static const SqliteFunctions* const functions = []() -> const SqliteFunctions* {
        static SqliteFunctions table;
        void* library = dlopen(SqliteLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            std::snprintf(LoadFailure, sizeof LoadFailure, "%s cannot be loaded: %s", SqliteLibrary,
                          why != nullptr ? why : "no reason given");
            return nullptr;
        }
        bool complete = true;
#define VARNIX_SQLITE_RESOLVE(name)                                                                                    \
    if (complete) {                                                                                                    \
        void* address = dlsym(library, "sqlite3_" #name);                                                              \
        if (address == nullptr) {                                                                                      \
            const char* why = dlerror();                                                                               \
            std::snprintf(LoadFailure, sizeof LoadFailure, "%s cannot be loaded: %s", SqliteLibrary,                   \
                          why != nullptr ? why : "sqlite3_" #name " is missing");                                      \
            complete = false;                                                                                          \
        } else {                                                                                                       \
            table.name = reinterpret_cast<decltype(table.name)>(address);                                              \
        }                                                                                                              \
    }
        VARNIX_SQLITE_FUNCTIONS(VARNIX_SQLITE_RESOLVE)
#undef VARNIX_SQLITE_RESOLVE
        // Half a library is none: the handle stays open, nothing of it is called.
        if (!complete) return nullptr;
        // A call reads a few rows through one connection: without the
        // connection's lookaside (a block of small allocations kept beside
        // the heap) and the page cache's first bulk allocation (twenty
        // pages), both written through as they are made, its memory is what
        // it holds. Set before SQLite initializes, at its first open.
        using Config = int (*)(int, ...);
        if (auto config = reinterpret_cast<Config>(dlsym(library, "sqlite3_config"))) {
            config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
            config(SQLITE_CONFIG_PAGECACHE, static_cast<void*>(nullptr), 0, 0);
        }
        return &table;
    }();
    return functions;
}

/// What a bind does with its value when it fails: SQLite hands the value to
/// its destructor, unless it is SQLite's own or there is no value.
void DisposeOfValue(const void* value, int bytes, void (*dispose)(void*)) {
    if (value != nullptr && bytes >= 0 && dispose != SQLITE_STATIC && dispose != SQLITE_TRANSIENT)
        dispose(const_cast<void*>(value));
}

}  // namespace
}  // namespace varnix

using varnix::Loaded;

extern "C" {

int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) {
    if (const auto* f = Loaded()) return f->open_v2(filename, db, flags, vfs);
    *db = nullptr;
    return SQLITE_CANTOPEN;
}

const char* sqlite3_errmsg(sqlite3* db) {
    if (const auto* f = Loaded()) return f->errmsg(db);
    return varnix::LoadFailure;
}

const char* sqlite3_errstr(int rc) {
    if (const auto* f = Loaded()) return f->errstr(rc);
    return varnix::LoadFailure;
}

int sqlite3_system_errno(sqlite3* db) {
    if (const auto* f = Loaded()) return f->system_errno(db);
    return 0;
}

// Without the library no handle was ever made: closing or finalizing none
// is nothing, as in SQLite; everything else is a misuse. A null handle is
// nothing either way, and loads nothing: a record that was never opened is
// closed on every path.
int sqlite3_close_v2(sqlite3* db) {
    if (db == nullptr) return SQLITE_OK;
    if (const auto* f = Loaded()) return f->close_v2(db);
    return SQLITE_OK;
}

int sqlite3_finalize(sqlite3_stmt* statement) {
    if (statement == nullptr) return SQLITE_OK;
    if (const auto* f = Loaded()) return f->finalize(statement);
    return SQLITE_OK;
}

int sqlite3_extended_result_codes(sqlite3* db, int on) {
    if (const auto* f = Loaded()) return f->extended_result_codes(db, on);
    return SQLITE_MISUSE;
}

int sqlite3_busy_timeout(sqlite3* db, int ms) {
    if (const auto* f = Loaded()) return f->busy_timeout(db, ms);
    return SQLITE_MISUSE;
}

int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* argument,
                 char** error) {
    if (const auto* f = Loaded()) return f->exec(db, sql, callback, argument, error);
    if (error != nullptr) *error = nullptr;
    return SQLITE_MISUSE;
}

sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) {
    if (const auto* f = Loaded()) return f->last_insert_rowid(db);
    return 0;
}

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** statement, const char** tail) {
    if (const auto* f = Loaded()) return f->prepare_v2(db, sql, bytes, statement, tail);
    *statement = nullptr;
    return SQLITE_MISUSE;
}

int sqlite3_prepare_v3(sqlite3* db, const char* sql, int bytes, unsigned int flags, sqlite3_stmt** statement,
                       const char** tail) {
    if (const auto* f = Loaded()) return f->prepare_v3(db, sql, bytes, flags, statement, tail);
    *statement = nullptr;
    return SQLITE_MISUSE;
}

int sqlite3_step(sqlite3_stmt* statement) {
    if (const auto* f = Loaded()) return f->step(statement);
    return SQLITE_MISUSE;
}

int sqlite3_reset(sqlite3_stmt* statement) {
    if (const auto* f = Loaded()) return f->reset(statement);
    return SQLITE_OK;
}

int sqlite3_clear_bindings(sqlite3_stmt* statement) {
    if (const auto* f = Loaded()) return f->clear_bindings(statement);
    return SQLITE_OK;
}

int sqlite3_bind_blob(sqlite3_stmt* statement, int index, const void* value, int bytes, void (*dispose)(void*)) {
    if (const auto* f = Loaded()) return f->bind_blob(statement, index, value, bytes, dispose);
    varnix::DisposeOfValue(value, bytes, dispose);
    return SQLITE_MISUSE;
}

int sqlite3_bind_text(sqlite3_stmt* statement, int index, const char* value, int bytes, void (*dispose)(void*)) {
    if (const auto* f = Loaded()) return f->bind_text(statement, index, value, bytes, dispose);
    varnix::DisposeOfValue(value, bytes, dispose);
    return SQLITE_MISUSE;
}

int sqlite3_bind_int(sqlite3_stmt* statement, int index, int value) {
    if (const auto* f = Loaded()) return f->bind_int(statement, index, value);
    return SQLITE_MISUSE;
}

int sqlite3_bind_int64(sqlite3_stmt* statement, int index, sqlite3_int64 value) {
    if (const auto* f = Loaded()) return f->bind_int64(statement, index, value);
    return SQLITE_MISUSE;
}

const void* sqlite3_column_blob(sqlite3_stmt* statement, int column) {
    if (const auto* f = Loaded()) return f->column_blob(statement, column);
    return nullptr;
}

int sqlite3_column_bytes(sqlite3_stmt* statement, int column) {
    if (const auto* f = Loaded()) return f->column_bytes(statement, column);
    return 0;
}

int sqlite3_column_int(sqlite3_stmt* statement, int column) {
    if (const auto* f = Loaded()) return f->column_int(statement, column);
    return 0;
}

sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* statement, int column) {
    if (const auto* f = Loaded()) return f->column_int64(statement, column);
    return 0;
}

int sqlite3_column_type(sqlite3_stmt* statement, int column) {
    if (const auto* f = Loaded()) return f->column_type(statement, column);
    return SQLITE_NULL;
}

}  // extern "C"
