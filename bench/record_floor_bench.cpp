// What SQLite itself costs for a record of a name, at the least: the floor
// under varnix-list import and export --all, set beside the references their
// goals are measured against (sort -u of the names, cat of an export's text),
// in the same run.
//
// The slimmest record a name could have in SQLite is one row of a table
// without rowids, keyed by the name's key and the change that made it (the
// key, a change number, nothing else: no note, no history row, no second
// index). The bench writes 1,000,000 names (or the count given) a line each,
// in order, then:
//   - sort -u of that text, least of 3 (the import's reference);
//   - the insert of as many such rows in key order, the best case of a
//     B-tree, in one transaction with full syncs, its commit included, into
//     a new database, least of 3 (what an import would have to do in SQLite
//     at the least, before it has read a name or written the list);
//   - cat of a text of the shape export --all writes for as many names, a
//     record line and a note line each, least of 3 (the export's reference);
//   - a full scan of the table, each row's key and change read, least of 3
//     (what an export would have to do in SQLite at the least, before it has
//     written a byte).
// Each figure is printed beside three times its reference, the issue's
// goal for the whole command.
//   record_floor_bench [names]
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/first_byte.h"
#include "tests/support/fixture_dir.h"

namespace varnix {

namespace {

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) * 1000;
}

/// Wall and processor time of one measured step.
struct Timed {
    double WallMs = 1e18, CpuMs = 0;
};

template <typename Step>
Timed LeastOf(int runs, Step step) {
    Timed best;
    for (int i = 0; i < runs; ++i) {
        const double wall = NowSeconds(), cpu = CpuMs();
        if (!step()) return Timed{-1, -1};
        const double took = (NowSeconds() - wall) * 1000;
        if (took < best.WallMs) best = Timed{took, CpuMs() - cpu};
    }
    return best;
}

Timed LeastRunOf(int runs, const std::string& dir, const std::vector<std::string>& args) {
    Timed best;
    for (int i = 0; i < runs; ++i) {
        Run run = RunProgram(dir, args, "/dev/null");
        if (run.Status != 0) return Timed{-1, -1};
        if (run.WallMs < best.WallMs) best = Timed{run.WallMs, run.CpuMs};
    }
    return best;
}

bool Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
    return false;
}

/// A new database at path with the table, its rows inserted in key order in
/// one transaction with full syncs.
bool InsertKeys(const std::string& path, const std::vector<std::string>& keys) {
    unlink(path.c_str());
    unlink((path + "-journal").c_str());
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK && Exec(db, "PRAGMA synchronous = FULL") &&
              Exec(db, "CREATE TABLE names(key BLOB NOT NULL, change INTEGER NOT NULL, PRIMARY KEY(key, change))"
                       " WITHOUT ROWID") &&
              Exec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO names VALUES(?, 1)", -1, &insert, nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < keys.size(); ++i) {
        sqlite3_bind_blob(insert, 1, keys[i].data(), int(keys[i].size()), SQLITE_STATIC);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && Exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

/// Reads every row of the table; rows says how many there were.
bool ScanKeys(const std::string& path, long& rows) {
    sqlite3* db = nullptr;
    sqlite3_stmt* scan = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "SELECT key, change FROM names", -1, &scan, nullptr) == SQLITE_OK;
    long long bytes = 0;
    rows = 0;
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(scan)) == SQLITE_ROW) {
        bytes += sqlite3_column_bytes(scan, 0) + sqlite3_column_int64(scan, 1);
        ++rows;
    }
    sqlite3_finalize(scan);
    sqlite3_close(db);
    return ok && rc == SQLITE_DONE && bytes > 0;
}

void Verdict(const char* what, const Timed& floor, const char* reference, const Timed& ref) {
    const double goal = 3 * ref.WallMs;
    std::printf("%s: %.1f ms wall, %.1f ms CPU; %s %.1f ms wall: x%.2f, where the whole command's goal is x3 "
                "(%.1f ms): %s\n",
                what, floor.WallMs, floor.CpuMs, reference, ref.WallMs, floor.WallMs / ref.WallMs, goal,
                floor.WallMs <= goal ? "under the goal" : "over the goal before the command does anything else");
}

}  // namespace

int Main(int argc, char** argv) {
    const long names = argc > 1 ? std::atol(argv[1]) : 1000000;
    FixtureDir dir;
    std::printf("record floor at %ld names: %ld cores; sqlite %s\n", names, sysconf(_SC_NPROCESSORS_ONLN),
                sqlite3_libversion());
    // The names as varnix-list import reads them, and their keys, which in
    // proper case are the names themselves, in key order.
    std::vector<std::string> keys;
    std::string text, exported;
    for (long i = 1; i <= names; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "Caller Number %07ld", i);
        keys.emplace_back(name);
        text += std::string(name) + "\n";
        exported += "record\t" + std::string(name) + "\n";
    }
    for (const std::string& key : keys)
        exported += "name\t" + key + "\t2027-01-04T23:03:40+00:00\troot\t\t\n";
    std::sort(keys.begin(), keys.end());
    dir.Write("names.txt", text);
    dir.Write("export.txt", exported);

    const Timed sorted = LeastRunOf(3, dir.Path, {"sort", "-u", "names.txt"});
    const std::string database = dir / "floor.db";
    const Timed inserted = LeastOf(3, [&] { return InsertKeys(database, keys); });
    const Timed catted = LeastRunOf(3, dir.Path, {"cat", "export.txt"});
    long rows = 0;
    const Timed scanned = LeastOf(3, [&] { return ScanKeys(database, rows); });
    if (sorted.WallMs < 0 || inserted.WallMs < 0 || catted.WallMs < 0 || scanned.WallMs < 0 || rows != names) {
        std::fprintf(stderr, "a step failed\n");
        return 1;
    }
    Verdict(("insert of " + std::to_string(names) + " one-row records in key order, one transaction, commit "
             "synced, least of 3")
                .c_str(),
            inserted, "sort -u of the names, least of 3,", sorted);
    Verdict(("scan of the " + std::to_string(rows) + " rows, least of 3").c_str(), scanned,
            ("cat of an export's text of as many names (" + std::to_string(exported.size()) + " bytes), least of 3,")
                .c_str(),
            catted);
    return 0;
}

}  // namespace varnix

int main(int argc, char** argv) { return varnix::Main(argc, argv); }
