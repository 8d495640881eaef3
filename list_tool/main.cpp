// varnix-list: the door's name list from the shell. It shows the list, adds
// and removes names as the moderator's menu does (the same lock, the same
// records, the same atomic removal, a line in the activity log beside the
// list), tells whether the door would find a name on it, and brings names in
// from a text file and out to one. Every change and every check is the
// door's own code: this file only reads the command line and says what
// happened.
//
// Exit status: 0 done (check: listed), 1 check: not listed, a name to
// remove is not there, or a list to show does not exist; 2 every error, with one line on standard error that
// names the file and the cause. A command that fails before it changes
// anything changes nothing.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ctime>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "door/text_helpers.h"
#include "moderation/activity_log.h"
#include "moderation/config.h"
#include "moderation/entry_time.h"
#include "moderation/name_lines.h"
#include "moderation/exit_program.h"
#include "moderation/name_list.h"
#include "moderation/name_notes.h"
#include "moderation/name_record.h"
#include "moderation/name_text.h"
#include "os/door_error.h"
#include "os/dos_file.h"

namespace varnix {

namespace {

constexpr int DoneExit = 0;
constexpr int NoExit = 1;
constexpr int FailureExit = 2;

const char* const ProgramName = "varnix-list";

const char* const HelpText =
    "Usage: varnix-list LIST [COMMAND [ARGUMENT...]]\n"
    "       varnix-list --config CONFIG-FILE [--door-dir DIR] [COMMAND [ARGUMENT...]]\n"
    "\n"
    "LIST is the door's name list file (35-byte records), in the door's path\n"
    "form (C:\\BBS\\NAMES.LST with VARNIX_DRIVE_C set, names in any letter\n"
    "case); --config takes the list that a configuration file names. The door\n"
    "takes a relative list path in its own directory: --door-dir DIR names it,\n"
    "and without it the configuration's directory counts as the door's when the\n"
    "exit program ZEDODEZO.EXE lies there (else nothing is done, status 2).\n"
    "\n"
    "Commands:\n"
    "  show                  the names, numbered as the moderator's View shows them,\n"
    "                        each with its note (added when, by whom, why, until);\n"
    "                        then the patterns (the command when none is given)\n"
    "  add NAME...           adds each name not on the list yet, as the moderator's\n"
    "                        menu does (proper case, cut to 35 bytes)\n"
    "      --reason TEXT     why, kept in the note for the moderator and the sysop\n"
    "      --tell TEXT       why, as the door tells a caller it refuses\n"
    "      --until TIME      the entry ends then: 2027-01-31, 2027-01-31T18:00 (local\n"
    "                        time) or an RFC 3339 time with its offset\n"
    "      --for LENGTH      the entry ends after 30m, 12h, 7d or 2w\n"
    "      --pattern         each NAME is a pattern: * any run, ? one character;\n"
    "                        a caller who matches counts as listed\n"
    "      --user            each NAME is the BBS's user number of a caller (the\n"
    "                        drop file's), listed whatever name he gives\n"
    "  remove NAME...        removes each name (one record of it, the first);\n"
    "      --pattern         removes patterns instead\n"
    "      --user            removes user numbers instead\n"
    "  check NAME            exit status 0 when the door finds NAME on the list,\n"
    "                        1 when not, 2 on an error\n"
    "      --why             also says what decides: the record or pattern, with\n"
    "                        its note (who, when, until, reasons)\n"
    "      --user            checks a user number instead of a name\n"
    "  history [NAME]        every change of the list (of NAME), newest last: when,\n"
    "                        what, the name, who, why\n"
    "  import FILE           adds the names of FILE (- for standard input): one a line,\n"
    "                        UTF-8 or CP437, blank lines and lines starting with #\n"
    "                        passed over, \\ at the start taken away; nothing is\n"
    "                        imported when a line holds no name that fits a record;\n"
    "                        ends with one line: \"imported 3 names: 2 added, 1 on\n"
    "                        the list already, 0 lines passed over\"\n"
    "      -q, --quiet       without that line and the names on the list already\n"
    "      --all             FILE is an export --all: its records and notes go in\n"
    "  export                the names as UTF-8 text, one a line, for import\n"
    "      --all             a whole backup: the records, then every note (names,\n"
    "                        patterns, user numbers), for import --all\n"
    "  appeals               the appeals of refused callers waiting for the\n"
    "                        moderator (VARNIX_APPEALS=1): when, who, what\n"
    "  repair                drops the lines of the notes that are no note (the\n"
    "                        door refuses every caller while one is there) and\n"
    "                        says each; the names' records stay\n"
    "\n"
    "Options: --help this text, --version the version.\n"
    "Exit status: 0 done, 1 not listed, not there to remove, or no list to show,\n"
    "2 an error.\n"
    "Changes take the list's lock as the door does and are logged in Varnix.LOG\n"
    "beside the list, by varnix-list with your login name.\n";

struct Request {
    std::string List, Config, Command;
    std::vector<std::string> Arguments;
    std::string Reason, Until, For;
    std::string DoorDir;
    std::string Tell;
    bool Pattern = false;
    bool ReasonGiven = false;
    bool TellGiven = false;
    bool Why = false;
    bool Quiet = false;
    bool User = false;
    bool All = false;
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", ProgramName, what.c_str());
    std::exit(FailureExit);
}

std::string LoginName() {
    static const std::string login = [] {
        if (const passwd* entry = getpwuid(getuid())) return std::string(entry->pw_name);
        return "uid " + std::to_string(getuid());
    }();
    return login;
}

std::string ByWords() { return "by varnix-list (" + LoginName() + ")"; }

/// "1 name", "3 names".
std::string Counted(size_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

/// The command line as given, each word quoted for a shell where it needs it.
std::string CommandLine;

std::string ShellWord(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=.,:/@%") ==
                             std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string UserName(uid_t uid) {
    if (const passwd* entry = getpwuid(uid)) return entry->pw_name;
    return "uid " + std::to_string(uid);
}

/// Before a change: the files it makes beside the list (its lock, notes,
/// new list) and the log's must belong to the directory's owner, the BBS's
/// user, or the door could not change them. Root gives them away; another
/// user, in a directory that is not its own, is sent to run it as that
/// user, and nothing is changed. A directory that cannot be looked at is
/// left to the change itself to report.
void CheckTheFilesCanBelongToTheDirectorysOwner(const std::string& listPath) {
    if (geteuid() == 0) {
        GiveNewFilesToTheDirectorysOwner();
        return;
    }
    std::vector<std::string> directories;
    try {
        for (const std::string& path :
             {FinalLinuxPath(listPath), ResolveDosPathForCreate(DosSiblingPath(listPath, ActivityLogName))}) {
            size_t slash = path.find_last_of('/');
            directories.push_back(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
        }
    } catch (const DoorError&) {
        return;
    }
    for (const std::string& directory : directories) {
        struct stat st {};
        if (stat(directory.c_str(), &st) != 0 || st.st_uid == geteuid()) continue;
        const std::string owner = UserName(st.st_uid);
        std::string shown = directory;
        if (char* real = realpath(directory.c_str(), nullptr)) {
            shown = real;
            std::free(real);
        }
        Fail(shown + " belongs to " + owner + ", and the files varnix-list makes there would belong to " +
             UserName(geteuid()) + ": run it as the BBS's user: sudo -u " + ShellWord(owner) + " varnix-list" +
             CommandLine);
    }
}

bool ParseRequest(int argc, char** argv, Request& request) {
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* option) {
            if (i + 1 >= argc) Fail(std::string(option) + " wants a value (see --help)");
            return std::string(argv[++i]);
        };
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            std::fputs(HelpText, stdout);
            std::exit(DoneExit);
        } else if (options && arg == "--version") {
            std::printf("varnix-list %s\n", VARNIX_VERSION);
            std::exit(DoneExit);
        } else if (options && arg == "--config") {
            request.Config = value("--config");
        } else if (options && arg == "--door-dir") {
            request.DoorDir = value("--door-dir");
        } else if (options && arg == "--reason") {
            request.Reason = value("--reason");
            request.ReasonGiven = true;
        } else if (options && arg == "--tell") {
            request.Tell = value("--tell");
            request.TellGiven = true;
        } else if (options && arg == "--why") {
            request.Why = true;
        } else if (options && arg == "--until") {
            request.Until = value("--until");
        } else if (options && arg == "--for") {
            request.For = value("--for");
        } else if (options && arg == "--pattern") {
            request.Pattern = true;
        } else if (options && arg == "--all") {
            request.All = true;
        } else if (options && arg == "--user") {
            request.User = true;
        } else if (options && (arg == "-q" || arg == "--quiet")) {
            request.Quiet = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            Fail("unknown option " + arg + " (see --help)");
        } else if (request.List.empty() && request.Config.empty() && request.Command.empty()) {
            request.List = arg;
        } else if (request.Command.empty()) {
            request.Command = arg;
        } else {
            request.Arguments.push_back(arg);
        }
    }
    if (!request.Config.empty() && !request.List.empty()) {
        // With --config the first word is the command, wherever --config stood.
        request.Arguments.insert(request.Arguments.begin(), request.Command);
        request.Command = request.List;
        request.List.clear();
        if (request.Arguments.front().empty()) request.Arguments.erase(request.Arguments.begin());
    }
    if (request.List.empty() && request.Config.empty()) {
        std::fputs(HelpText, stderr);
        return false;
    }
    if (request.Command.empty()) request.Command = "show";
    return true;
}

bool RelativeDosPath(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return false;
    return path.empty() || (path[0] != '\\' && path[0] != '/');
}

/// The list's DOS path: LIST as given, or the configuration's second line.
/// The door takes a relative one in its own directory, the directory it is
/// started in, and so does this: --door-dir when given, else the
/// configuration file's directory when that is a door's directory (the exit
/// program lies there). Otherwise where the door reads the list cannot be
/// known, and nothing is done.
std::string ListPathOf(const Request& request) {
    if (request.Config.empty()) {
        if (!request.DoorDir.empty()) Fail("--door-dir belongs to --config");
        return request.List;
    }
    ModeratorConfig config = ReadModeratorConfig(request.Config);
    if (config.ListFileName.empty()) Fail(request.Config + ": line 2 names no list file");
    if (!RelativeDosPath(config.ListFileName)) return config.ListFileName;
    if (!request.DoorDir.empty()) return DosSiblingPath(request.DoorDir + "/", config.ListFileName);
    if (DosFileExists(DosSiblingPath(request.Config, ExitProgramName)))
        return DosSiblingPath(request.Config, config.ListFileName);
    Fail(request.Config + ": line 2 names " + config.ListFileName +
         ", which the door takes in the directory it is started in, and no door lies beside the configuration (no " +
         ExitProgramName + "): give the door's directory with --door-dir DIR, or the list itself (varnix-list LIST)");
}

void Log(const std::string& listPath, const std::string& event) {
    const std::string logPath = DosSiblingPath(listPath, ActivityLogName);
    try {
        LogActivityAt(logPath, event);
    } catch (const DoorError& error) {
        std::fprintf(stderr, "%s: %s (the change is made; the log line is missing)\n", ProgramName,
                     error.Detail.c_str());
    }
}

/// The moment --until or --for names, or 0 with neither; fails for an end
/// that a note cannot hold.
time_t UntilOf(const Request& request, time_t now) {
    if (!request.Until.empty() && !request.For.empty()) Fail("--until and --for cannot both be given");
    time_t end = 0;
    std::string why;
    if (!request.For.empty() && !EntryEndAfter(request.For, now, end, why)) Fail("--for " + request.For + ": " + why);
    if (!request.Until.empty() && !EntryEndAt(request.Until, now, end, why)) Fail("--until " + request.Until + ": " + why);
    if (!NoteCanHold(now)) Fail("the time now cannot be written as an RFC 3339 time");
    return end;
}

NameNote NewNote(const Request& request, const std::string& name, time_t now, time_t until) {
    NameNote note;
    note.Kind = request.Pattern ? NoteKind::Pattern : request.User ? NoteKind::User : NoteKind::Name;
    note.Name = name;
    note.Added = Rfc3339Stamp(now);
    note.By = LoginName();
    note.Reason = IsUtf8(request.Reason) ? request.Reason : NameAsText(request.Reason);
    note.Tell = IsUtf8(request.Tell) ? request.Tell : NameAsText(request.Tell);
    if (until != 0) {
        note.Until = Rfc3339Stamp(until);
        ParseRfc3339(note.Until, note.UntilTime);
    }
    return note;
}

void LogStartEvents(const std::string& listPath, const ListChange& change) {
    for (const std::string& event : change.Events) Log(listPath, event);
}

/// Starts a change of the list by varnix-list (the login name says who) and
/// logs what its start did (expired entries taken out); gives the time after
/// that, which may have taken a while.
time_t StartToolChange(ListChange& change, const std::string& listPath, time_t now) {
    StartListChange(change, listPath, now, "varnix-list (" + LoginName() + ")");
    LogStartEvents(listPath, change);
    return time(nullptr);
}

/// What an add did: the names added, and those left out as on the list
/// already (a name given twice counts there the second time).
struct AddCounts {
    size_t Added = 0, Already = 0;
};

/// Appends names to the list (append does it, with its one sync),
/// then commits the change's record; when the append fails (which leaves
/// the list as it was) the record is rolled back, and the append's failure
/// is thrown.
void AppendThenCommit(ListChange& change, const std::function<void()>& append) {
    try {
        append();
    } catch (const DoorError&) {
        try {
            change.Record.Rollback();
        } catch (const DoorError&) {
            // The first failure is the one to report.
        }
        throw;
    }
    change.Record.Commit();
}

/// AppendThenCommit of names with one sync, however many.
void AppendNamesThenCommit(NameList& list, ListChange& change, const std::vector<std::string>& names) {
    AppendThenCommit(change, [&] { AppendNames(list, names); });
}

/// Adds names (CP437, ready as records) that are not on the list yet, each
/// with its note, in one change. Names already there are said on stderr
/// (not with --quiet). The notes and the history go in one transaction,
/// committed once the records are on the disk; a failure before rolls it
/// back. The activity log gets a line a name added.
AddCounts AddNames(const Request& request, const std::string& listPath, const std::vector<std::string>& names) {
    AddCounts counts;
    time_t now = time(nullptr);
    const time_t until = UntilOf(request, now);
    ListChange change;
    now = StartToolChange(change, listPath, now);
    std::vector<std::string> adding;
    if (request.Pattern || request.User) {
        // Entries of the record alone: a note each, no record in the list.
        const NoteKind kind = request.Pattern ? NoteKind::Pattern : NoteKind::User;
        const std::string words = request.Pattern ? "pattern " : "user number ";
        for (const std::string& entry : names) {
            std::vector<NameNote> there;
            change.Record.NotesOfKey(kind, KeyOfNote(kind, entry), there);
            bool twice = false;
            for (const std::string& other : adding) twice = twice || KeyOfNote(kind, other) == KeyOfNote(kind, entry);
            if (!there.empty() || twice) {
                ++counts.Already;
                if (!request.Quiet)
                    std::fprintf(stderr, "%s: %s: the %s%s is on the list already\n", ProgramName, listPath.c_str(),
                                 words.c_str(), NameAsText(entry).c_str());
            } else {
                adding.push_back(entry);
            }
        }
        if (!adding.empty()) {
            change.Record.Begin();
            for (const std::string& entry : adding) {
                const NameNote note = NewNote(request, entry, now, until);
                change.Record.PutNote(note);
                change.Record.AddHistory(
                    ChangeEntry(change, request.Pattern ? "add pattern" : "add user", kind, entry, note.Reason));
            }
            change.Record.Commit();
        }
        FinishListChange(change);
        for (const std::string& entry : adding) Log(listPath, "added " + words + entry + " " + ByWords());
        counts.Added = adding.size();
        return counts;
    }
    NameList list;
    OpenNameList(list, listPath, ListAccess::Change);
    // A few names are searched for together as the door searches the list;
    // for more, the keys on the list are read once. Either costs one pass.
    const bool few = names.size() <= NamesSearchedOneByOne;
    std::unordered_set<std::string> keys, addingKeys;
    std::vector<long> found;
    if (few) {
        std::vector<std::string> asked;
        for (const std::string& name : names) asked.push_back(NameKey(name));
        found = FindNameRecords(list, asked);
    } else {
        NameRecordReader reader;
        StartReadingNames(reader, list);
        while (const char* record = NextNameRecord(reader)) keys.insert(NameKey(std::string(record, NameRecordLength)));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const std::string key = NameKey(name);
        const bool listed = few ? found[i] != 0 : keys.count(key) != 0;
        if (listed || addingKeys.count(key) != 0) {
            ++counts.Already;
            if (!request.Quiet)
                std::fprintf(stderr, "%s: %s: %s is on the list already\n", ProgramName, listPath.c_str(),
                             NameAsText(name).c_str());
        } else {
            adding.push_back(name);
            addingKeys.insert(key);
        }
    }
    if (!adding.empty()) {
        change.Record.Begin();
        for (const std::string& name : adding) {
            const NameNote note = NewNote(request, name, now, until);
            change.Record.PutNote(note);
            change.Record.AddHistory(ChangeEntry(change, "add", NoteKind::Name, name, note.Reason));
        }
        AppendNamesThenCommit(list, change, adding);
    }
    CloseNameList(list);
    FinishListChange(change);
    for (const std::string& name : adding) Log(listPath, "added " + name + " " + ByWords());
    counts.Added = adding.size();
    return counts;
}

int RemoveNames(const Request& request, const std::string& listPath, const std::vector<std::string>& names) {
    ListChange change;
    StartToolChange(change, listPath, time(nullptr));
    bool missing = false;
    if (request.Pattern || request.User) {
        const NoteKind kind = request.Pattern ? NoteKind::Pattern : NoteKind::User;
        const std::string words = request.Pattern ? "pattern " : "user number ";
        for (const std::string& entry : names) {
            std::vector<NameNote> there;
            change.Record.NotesOfKey(kind, KeyOfNote(kind, entry), there);
            if (there.empty()) {
                std::fprintf(stderr, "%s: %s: the %s%s is not on the list\n", ProgramName, listPath.c_str(),
                             words.c_str(), NameAsText(entry).c_str());
                missing = true;
            }
        }
        if (missing) {
            FinishListChange(change);
            return NoExit;
        }
        change.Record.Begin();
        for (const std::string& entry : names) {
            change.Record.DeleteNotes(kind, KeyOfNote(kind, entry));
            change.Record.AddHistory(
                ChangeEntry(change, request.Pattern ? "remove pattern" : "remove user", kind, entry, ""));
        }
        change.Record.Commit();
        FinishListChange(change);
        for (const std::string& entry : names) Log(listPath, "removed " + words + entry + " " + ByWords());
        return DoneExit;
    }
    {
        // Every name must be there before any goes: a command that fails
        // changes nothing.
        NameList list;
        OpenNameList(list, listPath, ListAccess::Read);
        std::unordered_map<std::string, int> wanted;
        for (const std::string& name : names) ++wanted[NameKey(name)];
        std::unordered_map<std::string, int> found;
        if (wanted.size() <= NamesSearchedOneByOne) {
            // A few names: a search each, at the speed of reading the list.
            for (const auto& want : wanted) found[want.first] = int(RecordsNaming(list, want.first).size());
        } else {
            NameRecordReader reader;
            StartReadingNames(reader, list);
            while (const char* record = NextNameRecord(reader)) {
                std::string key = NameKey(std::string(record, NameRecordLength));
                if (wanted.count(key)) ++found[key];
            }
        }
        CloseNameList(list);
        for (const std::string& name : names) {
            std::string key = NameKey(name);
            if (found[key] < wanted[key]) {
                std::fprintf(stderr, "%s: %s: %s is not on the list\n", ProgramName, listPath.c_str(),
                             NameAsText(name).c_str());
                missing = true;
                wanted[key] = 0;  // said once
            }
        }
    }
    if (missing) {
        FinishListChange(change);
        return NoExit;
    }
    if (names.size() == 1) {
        // One name goes as the menu removes it.
        NameList list;
        OpenNameList(list, listPath, ListAccess::Read);
        long found = FindNameRecord(list, NameKey(names[0]));
        if (found != 0) RemoveRecord(list, found);
        else CloseNameList(list);  // cannot happen under the lock
    } else {
        // Many names: the first record of each (as many as the name is
        // given) in one rewrite, without a pause per name.
        std::unordered_map<std::string, int> wanted;
        for (const std::string& name : names) ++wanted[NameKey(name)];
        NameList list;
        OpenNameList(list, listPath, ListAccess::Read);
        std::vector<long> numbers;
        NameRecordReader reader;
        StartReadingNames(reader, list);
        for (long number = 1; const char* record = NextNameRecord(reader); ++number) {
            auto want = wanted.find(NameKey(std::string(record, NameRecordLength)));
            if (want == wanted.end() || want->second == 0) continue;
            --want->second;
            numbers.push_back(number);
        }
        RemoveRecordsAtOnce(list, numbers);
    }
    std::vector<std::string> keys;
    for (const std::string& name : names) keys.push_back(NameKey(name));
    change.Record.Begin();
    ForgetNotesIfUnlisted(change, keys);
    for (const std::string& name : names) change.Record.AddHistory(ChangeEntry(change, "remove", NoteKind::Name, name, ""));
    change.Record.Commit();
    FinishListChange(change);
    for (const std::string& name : names) Log(listPath, "removed " + name + " " + ByWords());
    return DoneExit;
}

/// The note in words, every field as it may go to a terminal.
std::string NoteWords(const NameNote& note, time_t now) {
    std::string words = "added " + TextForTerminal(note.Added) + " by " + TextForTerminal(note.By);
    if (!note.Until.empty())
        words += "; until " + TextForTerminal(note.Until) + (NoteExpired(note, now) ? " (expired)" : "");
    if (!note.Reason.empty()) words += "; reason: " + TextForTerminal(note.Reason);
    return words;
}

/// Shows the list; NoExit when there is neither list nor notes file.
int Show(const std::string& listPath) {
    const time_t now = time(nullptr);
    bool recordThere = false;
    NameNotes notes;
    ReadNameNotes(notes, listPath);
    // The names' notes of a notes file not taken over yet by key, and every
    // pattern and user number; the record's notes of a name are read as its
    // record comes, so that no list holds them all in memory.
    std::unordered_map<std::string, const NameNote*> byKey;
    std::vector<NameNote> others;
    for (const NameNote& note : notes.Entries)
        if (note.Kind == NoteKind::Name) byKey[NameKey(note.Name)] = &note;
        else others.push_back(note);
    NameRecord notesRecord;
    if (notesRecord.Open(listPath, false)) {
        const size_t before = others.size();
        notesRecord.NotesOfKind(NoteKind::Pattern, others);
        notesRecord.NotesOfKind(NoteKind::User, others);
        // Patterns or user numbers make a list without a list file.
        recordThere = others.size() > before;
    }
    NameList list;
    OpenNameList(list, listPath, ListAccess::Read);
    if (!RecordFileIsOpen(list.File) && !notes.Present && !recordThere) {
        // Not an empty list: a name given wrongly must not look like one.
        std::fprintf(stderr, "%s: %s: the list does not exist\n", ProgramName, listPath.c_str());
        return NoExit;
    }
    NameRecordReader reader;
    StartReadingNames(reader, list);
    const int width = int(std::to_string(reader.Count).size());
    long number = 0;
    std::vector<NameNote> ofName;
    while (const char* record = NextNameRecord(reader)) {
        std::string name = TrimTrailingBlanks(std::string(record, NameRecordLength));
        std::string line = std::to_string(++number);
        line.insert(0, size_t(width) - std::min(line.size(), size_t(width)), ' ');
        line += "  " + NameAsText(name);
        // The last note written of the name: the record's, else the notes file's.
        const std::string key = NameKey(name);
        const NameNote* note = nullptr;
        ofName.clear();
        if (notesRecord.IsOpen()) notesRecord.NotesOfKey(NoteKind::Name, key, ofName);
        if (!ofName.empty()) {
            note = &ofName.back();
        } else if (auto text = byKey.find(key); text != byKey.end()) {
            note = text->second;
        }
        if (note != nullptr) line += "  (" + NoteWords(*note, now) + ")";
        std::printf("%s\n", line.c_str());
    }
    CloseNameList(list);
    for (const NameNote& note : others)
        if (note.Kind == NoteKind::Pattern)
            std::printf("%*s  %s  (pattern; %s)\n", width, "*", NameAsText(note.Name).c_str(), NoteWords(note, now).c_str());
    for (const NameNote& note : others)
        if (note.Kind == NoteKind::User)
            std::printf("%*s  %s  (user number; %s)\n", width, "#", TextForTerminal(note.Name).c_str(),
                        NoteWords(note, now).c_str());
    return DoneExit;
}

void Export(const std::string& listPath) {
    NameList list;
    OpenNameList(list, listPath, ListAccess::Read);
    NameRecordReader reader;
    StartReadingNames(reader, list);
    std::string out;
    while (const char* record = NextNameRecord(reader)) {
        const std::string text = ExportLine(record);
        if (text.empty()) continue;  // a record that names no one
        out += text + "\n";
        if (out.size() >= NameBlockBytes) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    CloseNameList(list);
    std::fwrite(out.data(), 1, out.size(), stdout);
}

/// The longest line import --all reads. A note's reason and told reason
/// come from one argument each (at most 128 KiB on Linux), at most four
/// bytes a byte escaped: every note varnix-list writes fits.
constexpr size_t LongestBackupLine = 4 << 20;

/// The first line of a whole backup.
const char* const BackupHeading = "# varnix-list export --all: the records in their order, then the notes\n";

/// Whether a line of size bytes at line holds a byte that BackupLine
/// escapes, or the first byte of a C1 character.
bool NeedsBackupEscapes(const char* line, size_t size) {
    bool needs = false;
    // One pass without an early way out, which the compiler makes wide.
    for (size_t at = 0; at < size; ++at) {
        const unsigned char b = static_cast<unsigned char>(line[at]);
        needs |= (b < 0x20 && b != '\t') | (b == 0x7f) | (b == 0xc2);
    }
    return needs;
}

/// A line of the backup as it may go to a terminal: every control byte
/// (C0 and DEL; TABs separate the fields, those inside one are escaped
/// already, as are LF and CR) and every C1
/// character's two bytes as \xHH escapes, so that no escape sequence in a
/// note reaches a terminal and every byte comes back.
std::string BackupLine(const std::string& line) {
    static const char hex[] = "0123456789abcdef";
    if (!NeedsBackupEscapes(line.data(), line.size())) return line;  // nothing to escape
    std::string out;
    for (size_t at = 0; at < line.size(); ++at) {
        const unsigned char b = static_cast<unsigned char>(line[at]);
        const bool c1 = b == 0xc2 && at + 1 < line.size() && static_cast<unsigned char>(line[at + 1]) >= 0x80 &&
                        static_cast<unsigned char>(line[at + 1]) <= 0x9f;
        if ((b < 0x20 && b != '\t') || b == 0x7f || c1) {
            for (size_t i = 0; i < (c1 ? 2u : 1u); ++i) {
                const unsigned char one = static_cast<unsigned char>(line[at + i]);
                out += "\\x";
                out += hex[one >> 4];
                out += hex[one & 15];
            }
            at += c1 ? 1 : 0;
        } else {
            out += line[at];
        }
    }
    return out;
}

/// A backup's line with its \xHH escapes undone (the others left for the
/// note's own reader); false for an \x without two hex digits.
bool LineOfBackup(const std::string& line, std::string& out) {
    out.clear();
    for (size_t at = 0; at < line.size(); ++at) {
        if (line[at] != '\\' || at + 1 >= line.size() || line[at + 1] != 'x') {
            out += line[at];
            if (line[at] == '\\' && at + 1 < line.size()) out += line[++at];
            continue;
        }
        auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        if (at + 3 >= line.size()) return false;
        const int high = digit(line[at + 2]), low = digit(line[at + 3]);
        if (high < 0 || low < 0) return false;
        out += char(high * 16 + low);
        at += 3;
    }
    return true;
}

/// export --all: the records, then every note, as import --all reads them,
/// a block at a time.
void ExportAll(const std::string& listPath) {
    // The notes file and the record are opened first: one that cannot be
    // read fails the export before anything is written.
    NameNotes text;
    ReadNameNotes(text, listPath);
    NameRecord record;
    const bool recorded = record.Open(listPath, false);
    std::string out = BackupHeading;
    NameList list;
    OpenNameList(list, listPath, ListAccess::Read);
    NameRecordReader reader;
    StartReadingNames(reader, list);
    out.reserve(2 * NameBlockBytes);
    while (const char* record = NextNameRecord(reader)) {
        if (!RecordNamesSomeone(record)) continue;
        AppendRecordLine(out, record, NameRecordLength);
        out += '\n';
        if (out.size() >= NameBlockBytes) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    CloseNameList(list);
    const auto put = [&out](const NameNote& note) {
        const size_t line = out.size();
        AppendNoteLine(out, note);
        if (NeedsBackupEscapes(out.data() + line, out.size() - line)) {
            const std::string plain = out.substr(line);
            out.resize(line);
            out += BackupLine(plain);
        }
        out += '\n';
        if (out.size() >= NameBlockBytes) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    };
    // A notes file's not taken over yet, then the record's names, patterns
    // and user numbers, each in the order written.
    for (const NameNote& note : text.Entries) put(note);
    if (recorded)
        for (NoteKind kind : {NoteKind::Name, NoteKind::Pattern, NoteKind::User}) record.EachNoteOfKind(kind, put);
    std::fwrite(out.data(), 1, out.size(), stdout);
}

/// Reads an import's input, file (shown by that name), as a stream a block
/// at a time: each line, without its LF, is left in line for take, which
/// counts lineNumber itself; a last line without an LF is taken too. A
/// line longer than longest is said as longer than `what` and ends the
/// reading there: false. A read error ends the program. Closes file unless
/// it is standard input.
bool ReadInputLines(FILE* file, const std::string& shown, size_t longest, const char* what, std::string& line,
                    const size_t& lineNumber, const std::function<void()>& take) {
    bool tooLong = false;
    char buffer[65536];
    size_t got;
    while (!tooLong && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (size_t at = 0; at < got && !tooLong;) {
            const char* end = static_cast<const char*>(std::memchr(buffer + at, '\n', got - at));
            const size_t piece = (end == nullptr ? got : size_t(end - buffer)) - at;
            if (line.size() + piece > longest) {
                std::fprintf(stderr, "%s: %s: line %zu: longer than %s (more than %zu bytes)\n", ProgramName,
                             shown.c_str(), lineNumber + 1, what, longest);
                tooLong = true;
                break;
            }
            line.append(buffer + at, piece);
            at += piece;
            if (end != nullptr) {
                take();
                line.clear();
                ++at;
            }
        }
    }
    const bool failed = !tooLong && std::ferror(file) != 0;
    const int err = errno;
    if (file != stdin) std::fclose(file);
    if (failed) Fail(shown + ": " + ErrnoText(err));
    if (!tooLong && !line.empty()) take();
    return !tooLong;
}

/// import --all: the records and notes of a backup into the list, in one
/// change. A record whose name is on the list already is left out (one
/// given twice in the backup goes in twice, as it was), a note that is
/// there with every field the same too; the notes keep their times and
/// authors. A line that is neither is said, and nothing is imported.
void ImportAll(const Request& request, const std::string& listPath, const std::string& path) {
    FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    const std::string shown = path == "-" ? "standard input" : path;
    if (file == nullptr) Fail(shown + ": " + ErrnoText(errno));
    std::vector<std::string> records;
    std::vector<NameNote> notes;
    size_t passed = 0, lineNumber = 0;
    bool bad = false;
    std::string line;
    auto takeLine = [&]() {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') {
            ++passed;
            return;
        }
        std::string record, why, unescaped;
        NameNote note;
        if (!LineOfBackup(line, unescaped)) {
            why = "a \\x that is not followed by two hex digits";
        } else if (line.compare(0, 7, "record\t") == 0 ? ParseRecordLine(unescaped, record, why)
                                                        : ParseNoteLine(unescaped, note, why)) {
            if (!record.empty()) records.push_back(record);
            else notes.push_back(note);
            return;
        }
        std::fprintf(stderr, "%s: %s: line %zu: %s\n", ProgramName, shown.c_str(), lineNumber,
                     TextForTerminal(why).c_str());
        bad = true;
    };
    // A line longer than any line of a backup ends the reading there
    // (import --all /dev/zero fails at once).
    if (!ReadInputLines(file, shown, LongestBackupLine, "any line of a backup", line, lineNumber, takeLine)) bad = true;
    if (bad) Fail(shown + ": nothing imported");
    ListChange change;
    StartToolChange(change, listPath, time(nullptr));
    NameList list;
    OpenNameList(list, listPath, ListAccess::Change);
    std::unordered_set<std::string> keys;
    {
        NameRecordReader reader;
        StartReadingNames(reader, list);
        while (const char* record = NextNameRecord(reader)) keys.insert(NameKey(std::string(record, NameRecordLength)));
    }
    std::vector<std::string> adding;
    size_t already = 0;
    for (const std::string& record : records)
        if (keys.count(NameKey(record)) != 0) {
            ++already;
            if (!request.Quiet)
                std::fprintf(stderr, "%s: %s: %s is on the list already\n", ProgramName, listPath.c_str(),
                             NameAsText(record).c_str());
        } else {
            adding.push_back(record);
        }
    change.Record.Begin();
    for (const NameNote& note : notes) change.Record.InsertNoteOnce(note);
    change.Record.AddHistory(ChangeEntry(change, "import all", NoteKind::Name, "",
                                         std::to_string(adding.size()) + " records and " +
                                             std::to_string(notes.size()) + " notes from " + shown));
    AppendNamesThenCommit(list, change, adding);
    CloseNameList(list);
    FinishListChange(change);
    Log(listPath, "imported all of " + shown + " " + ByWords() + ": " + Counted(adding.size(), "record") + " added, " +
                      std::to_string(already) + " on the list already, " + Counted(notes.size(), "note"));
    if (!request.Quiet)
        std::printf("imported %s and %s: %zu records added, %zu on the list already, %s passed over\n",
                    Counted(records.size(), "record").c_str(), Counted(notes.size(), "note").c_str(), adding.size(),
                    already, Counted(passed, "line").c_str());
}

/// The history, oldest first, one line a change, every field as it may go
/// to a terminal.
void History(const std::string& listPath, const std::string& key) {
    NameRecord record;
    if (!record.Open(listPath, false)) return;
    std::vector<HistoryEntry> entries;
    record.History(key, entries);
    std::string out;
    for (const HistoryEntry& entry : entries) {
        out += TextForTerminal(entry.At) + "  " + TextForTerminal(entry.What);
        if (!entry.Name.empty()) out += "  " + TextForTerminal(NameAsText(entry.Name));
        out += "  by " + TextForTerminal(entry.By);
        if (!entry.Why.empty()) out += "; why: " + TextForTerminal(entry.Why);
        out += "\n";
        if (out.size() >= NameBlockBytes) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

/// The longest import line that can hold a name: 35 CP437 bytes are at
/// most 105 bytes of UTF-8; blanks and an escape around them leave room.
constexpr size_t LongestImportLine = 4096;

/// An import's names, each as its 35-byte record: the input is read once
/// (it may be standard input). They are held in memory up to SpoolInMemory
/// bytes, and those of a longer import in a temporary file, so that no
/// import holds more.
struct SpooledNames {
    FILE* File = nullptr;
    std::string Memory;
    size_t Count = 0;
    SpooledNames() = default;
    SpooledNames(const SpooledNames&) = delete;
    SpooledNames& operator=(const SpooledNames&) = delete;
    ~SpooledNames() {
        if (File != nullptr) std::fclose(File);
    }
};

/// Records read back from the spool at a time.
constexpr size_t SpoolBlockRecords = 7490;

/// The most bytes of names an import holds in memory.
constexpr size_t SpoolInMemory = 1 << 20;

void SpoolFailed() { Fail(std::string("a temporary file for the import: ") + ErrnoText(errno)); }

/// Puts record after the others, in memory or, past SpoolInMemory, in the
/// temporary file.
void SpoolRecord(SpooledNames& spool, const std::string& record) {
    ++spool.Count;
    if (spool.File == nullptr) {
        spool.Memory += record;
        if (spool.Memory.size() < SpoolInMemory) return;
        spool.File = std::tmpfile();
        if (spool.File == nullptr) SpoolFailed();
        if (std::fwrite(spool.Memory.data(), 1, spool.Memory.size(), spool.File) != spool.Memory.size()) SpoolFailed();
        std::string().swap(spool.Memory);
        return;
    }
    if (std::fwrite(record.data(), 1, record.size(), spool.File) != record.size()) SpoolFailed();
}

/// The names of an import file, read as a stream a block at a time, into
/// spool: every line that holds no name that fits a
/// record is said, and then nothing is imported.
void SpoolImportedNames(const std::string& path, SpooledNames& spool, size_t& passedLines) {
    FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    const std::string shown = path == "-" ? "standard input" : path;
    if (file == nullptr) Fail(shown + ": " + ErrnoText(errno));
    bool bad = false;
    size_t lineNumber = 0;
    std::string line;
    auto takeLine = [&]() {
        ++lineNumber;
        std::string name, why;
        switch (ParseImportLine(line, name, why)) {
        case ImportLine::Name:
            if (!bad) {
                std::string record = name.substr(0, NameRecordLength);
                record.resize(NameRecordLength, ' ');
                SpoolRecord(spool, record);
            }
            break;
        case ImportLine::Passed: ++passedLines; break;
        case ImportLine::Bad:
            std::fprintf(stderr, "%s: %s: line %zu: %s\n", ProgramName, shown.c_str(), lineNumber, why.c_str());
            bad = true;
        }
    };
    if (!ReadInputLines(file, shown, LongestImportLine, "any name can be", line, lineNumber, takeLine)) bad = true;
    if (bad) Fail(shown + ": nothing imported");
    if (spool.File != nullptr && std::fflush(spool.File) != 0) SpoolFailed();
}

/// Calls each(index, record) for every spooled record in order, from first
/// on, a block at a time, while each gives true.
template <class Each>
void EachSpooledName(const SpooledNames& spool, Each each, size_t first = 0) {
    std::vector<char> block(SpoolBlockRecords * NameRecordLength);
    for (size_t index = first; index < spool.Count;) {
        const size_t records = std::min(SpoolBlockRecords, spool.Count - index);
        if (spool.File == nullptr) {
            for (const size_t last = index + records; index < last; ++index)
                if (!each(index, spool.Memory.data() + index * NameRecordLength)) return;
            continue;
        }
        const ssize_t got = pread(fileno(spool.File), block.data(), records * NameRecordLength,
                                  off_t(index) * NameRecordLength);
        if (got != ssize_t(records * NameRecordLength))
            Fail(std::string("the import's temporary file: ") + (got < 0 ? ErrnoText(errno) : "cut short"));
        for (size_t i = 0; i < records; ++i, ++index)
            if (!each(index, block.data() + i * NameRecordLength)) return;
    }
}

/// The spooled record of this index.
std::string SpooledRecord(const SpooledNames& spool, size_t index) {
    if (spool.File == nullptr) return spool.Memory.substr(index * NameRecordLength, NameRecordLength);
    std::string record(NameRecordLength, ' ');
    const ssize_t got = pread(fileno(spool.File), &record[0], record.size(), off_t(index) * NameRecordLength);
    if (got != ssize_t(record.size()))
        Fail(std::string("the import's temporary file: ") + (got < 0 ? ErrnoText(errno) : "cut short"));
    return record;
}

size_t KeyHash(const std::string& key) { return std::hash<std::string>()(key); }

/// Which spooled names are on the list already, or given before in the
/// spool: the list's keys, and then the new names', as hashes sorted beside
/// where each stands, so that memory grows by 16 bytes a name; names of one
/// hash are compared by their keys.
std::vector<bool> NamesThereAlready(const NameList& list, const SpooledNames& spool) {
    std::vector<bool> already(spool.Count);
    {
        std::vector<std::pair<size_t, long>> listed;
        NameRecordReader reader;
        StartReadingNames(reader, list);
        listed.reserve(size_t(reader.Count));
        for (long number = 1; const char* record = NextNameRecord(reader); ++number)
            listed.emplace_back(KeyHash(NameKey(std::string(record, NameRecordLength))), number);
        std::sort(listed.begin(), listed.end());
        EachSpooledName(spool, [&](size_t index, const char* record) {
            const std::string key = NameKey(std::string(record, NameRecordLength));
            const size_t hash = KeyHash(key);
            for (auto at = std::lower_bound(listed.begin(), listed.end(), std::make_pair(hash, 0L));
                 at != listed.end() && at->first == hash && !already[index]; ++at)
                already[index] = NameKey(ReadNameRecord(list, at->second)) == key;
            return true;
        });
    }
    std::vector<std::pair<size_t, size_t>> fresh;
    EachSpooledName(spool, [&](size_t index, const char* record) {
        if (!already[index]) fresh.emplace_back(KeyHash(NameKey(std::string(record, NameRecordLength))), index);
        return true;
    });
    std::sort(fresh.begin(), fresh.end());
    for (size_t run = 0, end = 0; run < fresh.size(); run = end) {
        for (end = run + 1; end < fresh.size() && fresh[end].first == fresh[run].first;) ++end;
        if (end - run == 1) continue;
        // One hash, several names, in the order given: a key given before
        // is there already.
        std::unordered_set<std::string> given;
        for (size_t i = run; i < end; ++i)
            if (!given.insert(NameKey(SpooledRecord(spool, fresh[i].second))).second) already[fresh[i].second] = true;
    }
    return already;
}

/// The pages of the record an import keeps in memory, in KiB.
constexpr int ImportPageCacheKib = 16384;

/// import: the spooled names not on the list yet, each with its note and a
/// line in the history, in one change, as AddNames adds them; the records
/// are appended a block at a time and synced once, then the record is
/// committed. Names on the list already are said on stderr (not with -q).
AddCounts ImportSpooledNames(const Request& request, const std::string& listPath, const SpooledNames& spool) {
    AddCounts counts;
    time_t now = time(nullptr);
    const time_t until = UntilOf(request, now);
    ListChange change;
    now = StartToolChange(change, listPath, now);
    NameList list;
    OpenNameList(list, listPath, ListAccess::Change);
    const std::vector<bool> already = NamesThereAlready(list, spool);
    for (bool there : already) counts.Already += there ? 1 : 0;
    counts.Added = spool.Count - counts.Already;
    NameNote note = NewNote(request, "", now, until);
    change.Record.KeepPagesInMemory(ImportPageCacheKib);
    if (counts.Added != 0) change.Record.Begin();
    EachSpooledName(spool, [&](size_t index, const char* record) {
        note.Name = TrimTrailingBlanks(std::string(record, NameRecordLength));
        if (already[index]) {
            if (!request.Quiet)
                std::fprintf(stderr, "%s: %s: %s is on the list already\n", ProgramName, listPath.c_str(),
                             NameAsText(note.Name).c_str());
        } else {
            change.Record.PutNote(note);
            change.Record.AddHistory(ChangeEntry(change, "import", NoteKind::Name, note.Name, note.Reason));
        }
        return true;
    });
    if (counts.Added != 0) {
        AppendThenCommit(change, [&] {
            size_t next = 0;
            AppendNameRecords(list, [&](std::string& bytes) {
                EachSpooledName(
                    spool,
                    [&](size_t index, const char* record) {
                        if (!already[index]) bytes.append(record, NameRecordLength);
                        next = index + 1;
                        return bytes.size() < SpoolBlockRecords * NameRecordLength;
                    },
                    next);
                return next < spool.Count;
            });
        });
    }
    CloseNameList(list);
    FinishListChange(change);
    return counts;
}

/// The user numbers of the command line (--user), as the door compares them.
std::vector<std::string> ArgumentUsers(const Request& request) {
    if (request.Arguments.empty()) Fail(request.Command + " --user wants at least one user number (see --help)");
    std::vector<std::string> users;
    for (const std::string& argument : request.Arguments) {
        std::string key, why;
        if (!UserNumberKey(argument, key, why)) Fail("the user number \"" + TextForTerminal(argument) + "\" " + why);
        users.push_back(key);
    }
    return users;
}

/// The names of the command line, as the moderator's menu takes them.
std::vector<std::string> ArgumentNames(const Request& request, bool forChange) {
    if (request.User) return ArgumentUsers(request);
    if (request.Arguments.empty()) Fail(request.Command + " wants at least one NAME (see --help)");
    std::vector<std::string> names;
    for (const std::string& argument : request.Arguments) {
        std::string name, why;
        if (!TextToName(argument, name, why)) Fail("the name \"" + argument + "\" " + why);
        if (name.size() > size_t(NameRecordLength)) {
            if (request.Pattern && forChange) Fail("the pattern \"" + argument + "\" is longer than a record (35 bytes)");
            if (forChange)
                std::fprintf(stderr, "%s: \"%s\" is longer than a record: cut to its first %d bytes\n", ProgramName,
                             argument.c_str(), NameRecordLength);
            name = TrimTrailingBlanks(name.substr(0, NameRecordLength));
        }
        if (!request.Pattern) ProperCase(name);
        names.push_back(name);
    }
    return names;
}

/// Drops every line of the notes that is not a note, under the list's lock,
/// and says each one; the records stay. Gives 0, also with nothing to drop.
int Repair(const std::string& listPath) {
    NameListLock lock;
    LockNameList(lock, listPath);
    NameNotes notes;
    std::vector<std::string> damaged;
    try {
        ReadNameNotes(notes, listPath, &damaged);
        if (!damaged.empty()) WriteNameNotes(notes);
    } catch (...) {
        UnlockNameList(lock);
        throw;
    }
    UnlockNameList(lock);
    if (damaged.empty()) std::printf("%s: nothing to repair\n", notes.Path.c_str());
    for (const std::string& what : damaged) {
        std::printf("%s: dropped %s\n", notes.Path.c_str(), what.c_str());
        Log(listPath, "repaired notes: dropped " + what + " " + ByWords());
    }
    if (!damaged.empty())
        std::printf("%s: a name whose note was dropped stays listed without a note; remove it if it should go\n",
                    listPath.c_str());
    return DoneExit;
}

int Run(const Request& request) {
    const std::string& command = request.Command;
    const bool known = command == "show" || command == "add" || command == "remove" || command == "check" ||
                       command == "import" || command == "export" || command == "repair" || command == "history" ||
                       command == "appeals";
    if (!known) Fail("unknown command " + command + " (see --help)");
    if ((command == "show" || command == "export" || command == "repair" || command == "appeals") &&
        !request.Arguments.empty())
        Fail(command + " takes no argument");
    if (command != "add" && (request.ReasonGiven || !request.Until.empty() || !request.For.empty()))
        Fail("--reason, --until and --for belong to add");
    if (request.TellGiven && command != "add") Fail("--tell belongs to add");
    if (request.Why && command != "check") Fail("--why belongs to check");
    if (command == "history" && request.Arguments.size() > 1) Fail("history takes at most one NAME");
    if (request.Pattern && command != "add" && command != "remove") Fail("--pattern belongs to add and remove");
    if (request.Quiet && command != "import") Fail("-q belongs to import");
    if (request.All && command != "import" && command != "export") Fail("--all belongs to import and export");
    if (request.User && command != "add" && command != "remove" && command != "check")
        Fail("--user belongs to add, remove and check");
    if (request.User && request.Pattern) Fail("--user and --pattern cannot both be given");
    const std::string listPath = ListPathOf(request);
    if (command == "add" || command == "remove" || command == "import") CheckTheFilesCanBelongToTheDirectorysOwner(listPath);
    if (command == "show") {
        if (Show(listPath) == NoExit) return NoExit;
    } else if (command == "export") {
        if (request.All) ExportAll(listPath);
        else Export(listPath);
    } else if (command == "repair") {
        return Repair(listPath);
    } else if (command == "appeals") {
        std::vector<CallerAppeal> appeals;
        PendingAppeals(listPath, appeals);
        for (const CallerAppeal& appeal : appeals)
            std::printf("%s  %s%s: %s\n", TextForTerminal(appeal.At).c_str(),
                        TextForTerminal(NameAsText(appeal.Name)).c_str(),
                        appeal.User.empty() ? "" : ("  (user number " + TextForTerminal(appeal.User) + ")").c_str(),
                        TextForTerminal(appeal.Text).c_str());
    } else if (command == "check") {
        if (request.Arguments.size() != 1) Fail(request.User ? "check --user wants one user number" : "check wants one NAME");
        if (request.User) {
            const std::string user = ArgumentUsers(request)[0];
            const time_t now = time(nullptr);
            const ListDecision decision = DecideUser(listPath, user, now);
            if (request.Why)
                std::printf("user number %s: %s: %s\n", TextForTerminal(user).c_str(),
                            decision.Listed ? "listed" : "not listed", DecisionWords(decision, now).c_str());
            if (std::fflush(stdout) != 0) Fail(std::string("standard output: ") + ErrnoText(errno));
            return decision.Listed ? DoneExit : NoExit;
        }
        std::string name, why;
        if (!NameFromText(request.Arguments[0], name, why)) Fail("the name \"" + request.Arguments[0] + "\" holds " + why);
        const time_t now = time(nullptr);
        const ListDecision decision = DecideName(listPath, name, now);
        if (request.Why)
            std::printf("%s: %s: %s\n", TextForTerminal(NameAsText(TrimTrailingBlanks(name))).c_str(),
                        decision.Listed ? "listed" : "not listed", DecisionWords(decision, now).c_str());
        if (std::fflush(stdout) != 0) Fail(std::string("standard output: ") + ErrnoText(errno));
        return decision.Listed ? DoneExit : NoExit;
    } else if (command == "history") {
        std::string key;
        if (!request.Arguments.empty()) {
            std::string name, why;
            if (!TextToName(request.Arguments[0], name, why)) Fail("the name \"" + request.Arguments[0] + "\" " + why);
            key = NameKey(name);
            if (key.empty()) Fail("the name \"" + request.Arguments[0] + "\" names no one");
        }
        History(listPath, key);
    } else if (command == "add") {
        AddNames(request, listPath, ArgumentNames(request, true));
    } else if (command == "remove") {
        return RemoveNames(request, listPath, ArgumentNames(request, false));
    } else if (command == "import") {
        if (request.Arguments.size() != 1) Fail("import wants one FILE (- for standard input)");
        if (request.All) {
            ImportAll(request, listPath, request.Arguments[0]);
            if (std::fflush(stdout) != 0) Fail(std::string("standard output: ") + ErrnoText(errno));
            return DoneExit;
        }
        size_t passed = 0;
        SpooledNames names;
        SpoolImportedNames(request.Arguments[0], names, passed);
        AddCounts counts;
        if (names.Count != 0) {
            counts = ImportSpooledNames(request, listPath, names);
            const std::string from = request.Arguments[0] == "-" ? "standard input" : request.Arguments[0];
            Log(listPath, "imported " + Counted(names.Count, "name") + " from " + from + " " + ByWords() + ": " +
                              std::to_string(counts.Added) + " added, " + std::to_string(counts.Already) +
                              " on the list already");
        }
        if (!request.Quiet)
            std::printf("imported %s: %zu added, %zu on the list already, %s passed over\n",
                        Counted(names.Count, "name").c_str(), counts.Added, counts.Already,
                        Counted(passed, "line").c_str());
    }
    if (std::fflush(stdout) != 0) Fail(std::string("standard output: ") + ErrnoText(errno));
    return DoneExit;
}

}  // namespace

int Main(int argc, char** argv) {
    Request request;
    for (int i = 1; i < argc; ++i) CommandLine += " " + ShellWord(argv[i]);
    if (!ParseRequest(argc, argv, request)) return FailureExit;
    try {
        return Run(request);
    } catch (const DoorError& error) {
        Fail(error.Detail.empty() ? "error " + std::to_string(error.Number) : error.Detail);
    } catch (const std::bad_alloc&) {
        Fail("out of memory");
    }
}

}  // namespace varnix

int main(int argc, char** argv) { return varnix::Main(argc, argv); }
