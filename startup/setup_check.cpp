// The set-up check: see setup_check.h.
#include "startup/setup_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "door/command_line.h"
#include "door/door_tables.h"
#include "door/exit_status.h"
#include "door/text_helpers.h"
#include "line/serial_link.h"
#include "moderation/access_check.h"
#include "moderation/activity_log.h"
#include "moderation/config.h"
#include "moderation/error_log.h"
#include "moderation/exit_program.h"
#include "moderation/name_list.h"
#include "moderation/name_notes.h"
#include "moderation/name_record.h"
#include "monitor/monitor_server.h"
#include "os/door_error.h"
#include "os/dos_file.h"
#include "os/process.h"
#include "startup/door_init.h"
#include "startup/drop_file.h"

namespace varnix {

namespace {

// Tests a set-up by running the readers and path lookups that a call uses and printing what they
// find, one line per finding. CheckSetUp takes the command line apart, then sends the
// configuration, the list, the exit program, the monitor directory, the logs and the drop file
// through their checks. The configuration has to come before the list, because it names the list
// file and the mode. The checks share one Check, in which Say counts errors and warnings, and the
// error count alone decides the closing verdict and the exit status.
enum class Weight { Ok, Note, Warning, Error };

// Only these two weights are counted. Errors make the exit status a failure; Warnings change
// nothing but the wording of the last line.
struct Check {
    int Errors = 0;
    int Warnings = 0;
};

// Findings go to standard output as "word: file: text". An error that is printed without this
// function is not counted, and the run could then still end in "a call would work".
void Say(Check& check, Weight weight, const std::string& file, const std::string& text) {
    const char* word = "ok";
    if (weight == Weight::Note) word = "note";
    if (weight == Weight::Warning) {
        word = "warning";
        ++check.Warnings;
    }
    if (weight == Weight::Error) {
        word = "error";
        ++check.Errors;
    }
    std::printf("%s: %s: %s\n", word, file.c_str(), text.c_str());
}

/// What the sysop does about a file's DoorError.
std::string WhatToDo(int number) {
    // The text follows the colon that FaultText writes, so each case is a phrase that reads on
    // from there. A number without advice of its own falls to the default, which at least names
    // it.
    switch (number) {
    case DoorErrorNumber::FileNotFound:
        return "make the file, or give its path as this user finds it from the door's directory";
    case DoorErrorNumber::PathNotFound:
        return "a directory of the path is missing or is no directory (or its VARNIX_DRIVE_<L> is not set)";
    case DoorErrorNumber::PathAccessError:
    case DoorErrorNumber::PermissionDenied:
        return "give this user the right to it (chown or chmod), or put a regular file there";
    case DoorErrorNumber::InputPastEnd:
        return "it needs four lines: the moderator's name, the list file, a reserved line, the list mode";
    case DoorErrorNumber::BadFileName:
        return "the path is empty or holds a name that cannot be";
    case DoorErrorNumber::DamagedNotes:
        return "mend or remove the line that is no note";
    default:
        return "a call fails here with error " + NumberText(number);
    }
}

// Builds "detail (error N): advice", or just "(error N): advice" when the error carries no detail.
// name is the path as it was opened and typed the same path as the sysop wrote it, so that the
// finding shows the sysop's own spelling.
std::string FaultText(const DoorError& error, const std::string& name, const std::string& typed) {
    std::string detail = WithNameAsTyped(error.Detail, name, typed);
    return (detail.empty() ? std::string() : detail + " ") + "(error " + NumberText(error.Number) +
           "): " + WhatToDo(error.Number);
}

/// linuxPath from the root, for a sysop who reads the finding elsewhere.
std::string FromRoot(const std::string& linuxPath) {
    // A path that is already absolute needs no working directory and is returned unchanged.
    if (!linuxPath.empty() && linuxPath[0] == '/') return linuxPath;
    char here[4096];
    // When the working directory cannot be had, or does not fit the buffer, the relative path is
    // still better in a finding than none.
    if (getcwd(here, sizeof here) == nullptr) return linuxPath;
    std::string base = here;
    if (linuxPath == ".") return base;
    // In /srv/bbs, "./DATA/X" loses its "./" and becomes "/srv/bbs/DATA/X". A base of "/" is
    // dropped before the separator is added, or the result would start with "//".
    return (base == "/" ? std::string() : base) + "/" + (linuxPath.rfind("./", 0) == 0 ? linuxPath.substr(2) : linuxPath);
}

// "NAMES.LST" gives ".", "/NAMES.LST" gives "/" and "/srv/NAMES.LST" gives "/srv". The slash at
// position 0 is a case of its own, because cutting there would leave an empty path.
std::string DirectoryOf(const std::string& linuxPath) {
    size_t slash = linuxPath.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : linuxPath.substr(0, slash);
}

/// Whether this user may write the file at linuxPath, or make it when it
/// is missing: the right a log or a lock file needs.
bool MayWriteOrMake(const std::string& linuxPath) {
    // An existing file is judged by its own rights alone. A missing one needs write and search
    // rights on its directory, since making a file adds an entry there.
    if (access(linuxPath.c_str(), F_OK) == 0) return access(linuxPath.c_str(), W_OK) == 0;
    return access(DirectoryOf(linuxPath).c_str(), W_OK | X_OK) == 0;
}

/// The configuration: its four lines and the mode. False when there is no
/// configuration to go on with.
bool CheckConfig(Check& check, const std::string& path, const std::string& typed, ModeratorConfig& config) {
    try {
        config = ReadModeratorConfig(path);
    } catch (const DoorError& error) {
        Say(check, Weight::Error, typed, FaultText(error, path, typed));
        return false;
    }
    // Only a warning: callers can still be checked against the list without a moderator, so the
    // exit status is not touched.
    if (config.ModeratorName.empty())
        Say(check, Weight::Warning, typed, "line 1 (the moderator's name) is empty: nobody gets the menu");
    int mode = ListMode(config);
    // Mode 0 counts as an error, yet the function still returns true, so that the list is looked
    // at as well and the sysop sees its faults in the same run.
    if (mode == 0) {
        Say(check, Weight::Error, typed,
            "line 4 (the list mode) is \"" + config.ModeText +
                "\": a call ends in error 90; write 1 for a deny list or 2 for an allow list");
    } else {
        Say(check, Weight::Ok, typed,
            std::string("moderator ") + config.ModeratorName + ", list " + config.ListFileName + ", " +
                (mode == DenyList ? "a deny list" : "an allow list"));
    }
    return true;
}

/// The list and its notes as the access check reads them, and the rights
/// that the moderator's changes need beside them.
void CheckList(Check& check, const ModeratorConfig& config) {
    const std::string& name = config.ListFileName;
    // Stops before any lookup, since an empty name gives the tests below no file to look at; the
    // finding points to the configuration's line instead.
    if (name.empty()) {
        Say(check, Weight::Error, "(line 2 of the configuration)",
            "names no list file: write the list's path there (NAMES.LST)");
        return;
    }
    try {
        // The answer is dropped. The lookup of an empty name is made for the DoorError it throws
        // when the list or its notes cannot be read.
        NameIsListed(name, "", time(nullptr));
    } catch (const DoorError& error) {
        Say(check, Weight::Error, name, FaultText(error, name, name));
        return;
    }
    std::string linuxPath;
    try {
        // Resolved apart from the lookup because the size and the rights tests below need the
        // Linux path, while name stays the one shown in the findings.
        linuxPath = FinalLinuxPath(name);
    } catch (const DoorError& error) {
        Say(check, Weight::Error, name, FaultText(error, name, name));
        return;
    }
    // A missing list is a note and no error, but what it means turns with the mode: an empty allow
    // list shuts every caller out, an empty deny list none.
    if (!NameListExists(name)) {
        Say(check, Weight::Note, name,
            std::string("does not exist yet: nobody is on it, so ") +
                (ListMode(config) == AllowList ? "the allow list admits nobody" : "the deny list admits everyone") +
                "; the moderator's first add makes it");
    } else {
        // Zeroed first, so that a list which vanishes after the test above counts as length 0
        // instead of an undefined size.
        struct stat st {};
        stat(linuxPath.c_str(), &st);
        long long length = st.st_size;
        // The mask keeps the low 31 bits, so the count cannot turn negative when it is narrowed to
        // int.
        std::string text = NumberText(int(RecordCountOfLength(length) & 0x7FFFFFFF)) + " names";
        // With records of 35 bytes a length of 105 divides evenly, while 110 leaves 5 and adds the
        // remark. The finding stays an "ok" all the same.
        if (length % NameRecordLength != 0)
            text += "; its length is no multiple of 35 bytes: a part record at its end";
        Say(check, Weight::Ok, name, text);
    }
    // A change takes the lock file and writes a new list and new notes
    // beside the list's file, then renames them over it.
    std::string directory = FromRoot(DirectoryOf(linuxPath));
    // The three rights are tested from the widest to the narrowest, and only the first that fails
    // is reported: without the directory neither of the others would help. X_OK is asked for too,
    // because a directory that may be written but not searched lets no file be made in it.
    if (access(directory.c_str(), W_OK | X_OK) != 0) {
        Say(check, Weight::Error, directory,
            "this user may not make files in the list's directory: the moderator's adds and removals fail "
            "(its lock and its new list are made there); give this user write access to it");
    } else if (!MayWriteOrMake(linuxPath + LockFileSuffix)) {
        // The directory has passed by now, so a missing lock file could be made; what fails here
        // is one that exists and that this user may not write, such as one made by another user.
        Say(check, Weight::Error, linuxPath + LockFileSuffix,
            "this user may not write the list's lock file: the moderator's changes fail; chown it to this user");
    } else if (NameListExists(name) && access(linuxPath.c_str(), W_OK) != 0) {
        Say(check, Weight::Error, linuxPath, "this user may not write the list: the moderator's adds fail");
    } else {
        Say(check, Weight::Ok, directory, "the list's lock and the moderator's changes may be made here");
    }
}

void CheckExitProgram(Check& check) {
    std::string program = ExitProgramDosPath();
    std::string path;
    try {
        // Two things can go wrong and get separate findings: the DOS path may lead nowhere, which
        // throws, or the file found may not be runnable, which CheckProgramRunnable returns as a
        // number.
        path = ResolveDosPath(program);
    } catch (const DoorError& error) {
        Say(check, Weight::Error, program,
            "the exit program a refused caller is sent to: " + FaultText(error, program, program) +
                "; or name another in " + ExitProgramSetting);
        return;
    }
    // 0 means runnable. LastStartFailure gives the words for the failure this call has just met,
    // so no other start check may come between the two.
    int problem = CheckProgramRunnable(path);
    if (problem != 0) {
        Say(check, Weight::Error, program,
            "this user may not run the exit program (" + LastStartFailure() + ", error " + NumberText(problem) +
                "): a refused caller's call ends in that error; chmod +x it or name another in " +
                ExitProgramSetting);
        return;
    }
    Say(check, Weight::Ok, program, "the exit program, runnable by this user, at " + FromRoot(path));
}

void CheckMonitorDirectory(Check& check) {
    const char* setting = std::getenv("VARNIX_MONITOR");
    // Unset and empty both mean that no monitor is wanted, so there is nothing to report.
    if (setting == nullptr || *setting == '\0') return;
    std::string problem = MonitorDirectoryProblem(setting);
    if (problem.empty())
        Say(check, Weight::Ok, setting, "the monitor directory (VARNIX_MONITOR)");
    else
        Say(check, Weight::Warning, setting,
            "a call goes on without monitors: " + problem +
                "; make it this user's, mode 0700 (chown, chmod 700)");
}

// Speaks up only about a log that cannot be written, and then as a warning: lost log lines do not
// stop a call.
void CheckLogs(Check& check) {
    const std::string logs[] = {ActivityLogName, ProgramShortName + ".ERR"};
    for (const std::string& log : logs) {
        std::string path;
        try {
            path = ResolveDosPathForCreate(log);
        } catch (const DoorError&) {
            // A name that cannot be resolved is tried as it stands, relative to the working
            // directory, so that the rights test still has a path to look at.
            path = log;
        }
        if (!MayWriteOrMake(path))
            Say(check, Weight::Warning, log,
                "this user may not write it in the door's directory: its lines are lost; "
                "give this user write access to the directory or the file");
    }
}

/// The caller's line that the drop file and the settings give, looked at
/// and never opened.
void CheckLine(Check& check, const std::string& dropFile, const CallerRecord& caller) {
    // Comes before the conversion below, so that text which names no port is reported as such and
    // not judged by whatever number it converts to.
    if (!PortTextNamesAPort(caller.PortText)) {
        Say(check, Weight::Error, dropFile,
            "the port \"" + caller.PortText + "\" names no port: the call ends at once; the BBS must write a number");
        return;
    }
    // Keeps the low 16 bits, as the start of a call does: 65537 becomes port 1.
    int port = int(TextToLong(caller.PortText) & 0xFFFF);
    std::string line;
    // From 0 up the drop file names its line itself, through its type and handle; a negative
    // CommType leaves the line to the port number and the settings.
    if (caller.CommType >= 0) {
        line = Door32LineName(caller.CommType, caller.CommHandle, port);
        // Both conditions are needed: an empty line name stands for a local call only together
        // with port 0.
        if (line.empty() && port == 0) {
            Say(check, Weight::Ok, dropFile, "a local call: no line");
            return;
        }
    } else {
        if (port == 0) {
            Say(check, Weight::Ok, dropFile, "port 0: a local call, no line");
            return;
        }
        line = SerialLineName(port);
    }
    std::string what = "port " + NumberText(port) + "'s line is " + line;
    std::string setting = "VARNIX_COM" + NumberText(port);
    // The check may run in a different environment from the BBS, so an unset variable is mentioned
    // and not counted. A drop file that names its own line does not need it.
    if (caller.CommType < 0 && std::getenv(setting.c_str()) == nullptr)
        what += " (no " + setting + " in this environment; a call from the BBS may have one)";
    // Cuts off options: "/dev/ttyS0,telnet" is looked up as "/dev/ttyS0". Without a comma find
    // gives npos, and the whole name is kept.
    std::string device = line.substr(0, line.find(','));
    // Only a device path can be examined without opening the line. Forms such as stdio or tcp:
    // skip these tests and are reported as they are named.
    if (device.rfind("/", 0) == 0) {
        struct stat st {};
        if (stat(device.c_str(), &st) != 0) {
            Say(check, Weight::Error, device, what + ": not there; set " + setting + " to the caller's line");
            return;
        }
        // Has to precede the rights test, which a plain file or a directory could pass although
        // neither is a line.
        if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
            Say(check, Weight::Error, device, what + ": a file, no line; set " + setting + " to the caller's line");
            return;
        }
        // Both rights are required, because the door reads the caller's keys from the line and
        // sends its screens to it.
        if (access(device.c_str(), R_OK | W_OK) != 0) {
            Say(check, Weight::Error, device,
                what + ": this user may not open it; add the user to the device's group (dialout)");
            return;
        }
    }
    Say(check, Weight::Ok, dropFile, what);
}

void CheckDropFile(Check& check, const std::string& path, const std::string& typed) {
    CallerRecord caller;
    std::string failure;
    DropFileResult read = ReadDropFile(path, caller, failure);
    // Handled apart from the other failures: this one gets its own wording, and a hint when the
    // sysop seems to have meant an absolute path.
    if (read == DropFileResult::BadDropFile) {
        std::string hint = AbsolutePathHint(typed);
        Say(check, Weight::Error, typed,
            "not found, or no drop file of a kind the door reads (see varnix --help)" +
                (hint.empty() ? std::string() : "; " + hint));
        return;
    }
    if (read != DropFileResult::Read) {
        std::string text = failure;
        // Takes off the eight characters of "Varnix: ", since Say already puts the weight and the
        // file in front.
        if (text.rfind("Varnix: ", 0) == 0) text.erase(0, 8);
        Say(check, Weight::Error, typed, text);
        return;
    }
    Say(check, Weight::Ok, typed,
        "caller " + caller.UserName + (caller.NodeText.empty() ? std::string() : ", node " + caller.NodeText) +
            ", " + caller.TimeLeftText + " minutes left");
    // Reached only after a complete read, because the line is worked out from the port and line
    // fields that the read has filled in.
    CheckLine(check, typed, caller);
}

}  // namespace

// Catches "/srv/bbs/DOOR32.SYS" typed for "//srv/bbs/DOOR32.SYS". The first slash only separates
// the two files, so typed arrives as "srv/bbs/DOOR32.SYS" and would be looked for in the door's
// directory. An empty result means there is nothing to suggest.
std::string AbsolutePathHint(const std::string& typed) {
    // A slash left at the front means the second one was typed, and a drive letter, tested next,
    // is no relative path either: neither needs the hint.
    if (typed.empty() || typed[0] == '/' || typed[0] == '\\') return "";
    if (typed.size() >= 2 && typed[1] == ':') return "";
    // For "srv/bbs/DOOR32.SYS" cut is 3 and first is "srv". A bare "DOOR32.SYS" has no separator,
    // so only the test for the whole file at the root applies to it.
    size_t cut = typed.find_first_of("/\\");
    std::string first = typed.substr(0, cut);
    bool looksAbsolute = DosFileExists("/" + typed);
    if (!looksAbsolute && cut != std::string::npos) {
        try {
            struct stat st {};
            // The file itself may be missing or misspelt; a first part that is a directory at the
            // root is sign enough. If the path cannot be resolved, the throw skips the assignment
            // and looksAbsolute stays false.
            looksAbsolute = stat(ResolveDosPath("/" + first).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        } catch (const DoorError&) {
        }
    }
    if (!looksAbsolute) return "";
    return "\"/" + typed + "\" names " + typed +
           " in the door's directory (the first \"/\" separates the two files); an absolute path takes "
           "\"//\": //" + typed;
}

// Main passes its arguments moved on by one, so argv[0] is "--check" and argv[1] the
// configuration. That lets the command-line helpers see the same layout as in a call.
int CheckSetUp(int argc, char** argv) {
    Check check;
    std::string typedLine = CommandTailAsTyped(argc, argv);
    std::string commandLine = UpperCase(typedLine);
    std::string configPath, configTyped, dropPath, dropTyped;
    // More than two words here means that something follows the configuration's name.
    bool withDropFile = argc > 2;
    if (!withDropFile) {
        configTyped = typedLine;
        configPath = commandLine;
        ProperCase(configPath);
    } else if (SlashPosition(commandLine) == 0) {
        // The error is counted, but the run goes on with the first argument as the configuration,
        // so that its faults show up too.
        Say(check, Weight::Error, "(command line)",
            "no \"/\" before the drop file: a call shows the usage text; write CONFIG-FILE /DROP-FILE");
        withDropFile = false;
        configTyped = argv[1];
        configPath = UpperCase(configTyped);
        ProperCase(configPath);
    } else if (SlashPosition(commandLine) < 2) {
        // Position 1 means that the "/" comes first. No configuration is named, so the rest has
        // nothing to work on and the run ends here with the failure status.
        Say(check, Weight::Error, "(command line)",
            "no configuration before the \"/\": a call ends in error 5; write CONFIG-FILE /DROP-FILE");
        std::printf("varnix --check: a call would not work\n");
        return NotAdmittedExit;
    } else {
        // Each file is kept twice: the path from the upper-cased line is used to open it, the
        // typed one to name it in the findings.
        configPath = ConfigPathFromCommandLine(commandLine);
        configTyped = ConfigPathAsTyped(typedLine);
        dropPath = DropFilePathFromCommandLine(commandLine);
        dropTyped = DropFilePathAsTyped(typedLine);
        if (dropPath.empty()) {
            Say(check, Weight::Error, "(command line)", "nothing after the \"/\": the call names no drop file");
            // Only the drop file's check is left out; the error counted above already settles the
            // exit status.
            withDropFile = false;
        }
    }
    ModeratorConfig config;
    // The list is skipped when the configuration could not be read, since its name and mode would
    // be missing. The checks after it do not depend on the configuration and run either way.
    if (CheckConfig(check, configPath, configTyped, config)) CheckList(check, config);
    CheckExitProgram(check);
    CheckMonitorDirectory(check);
    CheckLogs(check);
    if (withDropFile)
        CheckDropFile(check, dropPath, dropTyped);
    else
        Say(check, Weight::Note, "(command line)", "no drop file given: the caller's line is not checked");
    // Decided only now, after the last check, so that one run shows the faults of all the parts it
    // could reach.
    if (check.Errors > 0) {
        std::printf("varnix --check: a call would not work (%d error%s)\n", check.Errors,
                    check.Errors == 1 ? "" : "s");
        return NotAdmittedExit;
    }
    std::printf("varnix --check: a call would work%s\n", check.Warnings > 0 ? " (see the warnings)" : "");
    return AdmittedExit;
}

}  // namespace varnix
