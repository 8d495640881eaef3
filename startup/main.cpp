// The door's entry and its one pass through the stages of a call: the drop
// file, the door's texts, the door layer, then moderation or the usage text.
#include <malloc.h>

#include <csignal>
#include <exception>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "input/leaving.h"
#include "moderation/access_check.h"
#include "moderation/activity_log.h"
#include "moderation/call_progress.h"
#include "moderation/error_handler.h"
#include "moderation/error_log.h"
#include "output/output_path.h"
#include "output/screen_codes.h"
#include "os/door_error.h"
#include "console/local_console.h"
#include "monitor/monitor_server.h"
#include "line/serial_link.h"
#include "console/sysop_terminal.h"
#include "door/command_line.h"
#include "door/door_layer.h"
#include "door/exit_status.h"
#include "startup/door_init.h"
#include "door/door_tables.h"
#include "startup/drop_file.h"
#include "startup/program_info.h"
#include "startup/setup_check.h"
#include "door/text_helpers.h"

namespace varnix {

namespace {

const char* const UsageLines[] = {
    "Varnix requires command line parameters;",
    "",
    "Varnix12 varnix1.cfg /dorinfo1.def",
    "\\        \\           \\",
    " exe file \\           \\",
    "           config file \\",
    "                        BBS drop file",
    "",
    " Don't forget the spaces and the backslash",
    "",
};

[[noreturn]] void ShowUsage() {
    LetCallerGoOn();
    ClearScreen();
    SendNewLines(2);
    for (const char* line : UsageLines) SendLine(line);
    EndCall();
}

/// The end of a call, whether it comes as DoorExit or from EndCall: the
/// sysop's terminal restored, the end logged; gives the exit status.
/// Whether the call's end goes into the activity log: the usage text reads
/// no configuration and leaves no log behind in whatever directory it was
/// shown in.
bool CallIsLogged = true;

int FinishCall(CallEnd how) {
    CloseSysopTerminal();
    if (CallIsLogged) LogActivity(CallEndEvent(how));
    // Only the door's own return, after an admission, the moderator's
    // session or the usage text, lets the BBS go on.
    return ExitStatusOf(how);
}

/// EndCall's way out of the program: the stack holds nothing to release.
void EndProgram(CallEnd how) {
    int status = FinishCall(how);
    std::fflush(nullptr);
    std::exit(status);
}

/// Whether the caller's line will be the door's own standard input or
/// output, so that neither is the sysop's. A port that names no port ends
/// the call at once, and its terminal may well be the caller's: not the
/// sysop's either.
bool LineUsesStandardIo(const CallerRecord& caller) {
    if (!PortTextNamesAPort(caller.PortText)) return true;
    int16_t port = int16_t(TextToLong(caller.PortText) & 0xFFFF);
    return port != 0 && SerialLineIsStandardIo(port);
}

/// Whether any line is set up as the door's standard input or output,
/// whatever its name; a report made before the drop file names the port
/// then goes to stderr.
bool AnyLineUsesStandardIo() {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string setting = *entry;
        size_t equals = setting.find('=');
        bool lineSetting = setting.rfind("VARNIX_COM", 0) == 0 || setting.rfind("VARNIX_LINE=", 0) == 0;
        if (lineSetting && equals != std::string::npos && LineSettingIsStandardIo(setting.substr(equals + 1)))
            return true;
    }
    return false;
}

void ReportBeforeLine(const std::vector<std::string>& lines, bool toStandardError) {
    if (!toStandardError) {
        WritePlainReport(lines);
        return;
    }
    for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
}

int RunDoor(const std::string& commandLine, const std::string& typedCommandLine, CallerRecord& caller,
            bool lineOnStandardIo) {
    CallIsLogged = SlashPosition(commandLine) > 0;
    AnsiCodes codes;
    FillAnsiCodes(caller, codes);
    DoorTexts texts = BuildDoorTexts(caller, codes);
    SetLocalCursorVisible(true);
    // A monitor that attaches sees the call from its first screen on.
    // A monitor directory that cannot be used leaves the call without one;
    // the activity log says why, for a line whose standard error nobody reads.
    std::string noMonitor = OpenMonitorSocket(caller.NodeText, int16_t(TextToLong(caller.PortText) & 0xFFFF),
                                              caller.UserName, lineOnStandardIo);
    if (!noMonitor.empty()) LogActivity("no monitor for this call: " + noMonitor);
    MonitorReport().State = "starting";
    SetCallEnding(EndProgram);
    ModerationCall call;
    try {
        InitDoor(caller, texts, DoorSettings{}, 2);
        // From here on every failure is reported and logged by the handler.
        try {
            Progress.Section = DoorSection::StartUp;
            call.UserName = caller.UserName;
            call.Handle = caller.Handle;
            call.UserNumber = caller.UserNumber;
            call.Codes = codes;
            call.InputFieldColour = InputFieldColourOf(codes);
            call.ConfigNameAsTyped = ConfigPathAsTyped(typedCommandLine);
            if (SlashPosition(commandLine) > 0) RunModeration(commandLine, call);
            ShowUsage();
        } catch (const DoorError& error) {
            HandleDoorError(error.Number, error.Detail);
        } catch (const std::bad_alloc&) {
            HandleDoorError(DoorErrorNumber::OutOfMemory, "out of memory");
        } catch (const std::exception& error) {
            HandleDoorError(DoorErrorNumber::BadArgument, error.what());  // a bad argument somewhere
        }
    } catch (const DoorExit& exit) {
        return FinishCall(exit.How);
    }
    return NotAdmittedExit;
}

/// The size from which an allocation is a mapping of its own.
constexpr int MappedBlockBytes = 128 * 1024;

}  // namespace

int Main(int argc, char** argv) {
    std::string info;
    if (ProgramInfoText(argc, argv, info)) {
        bool written = std::fwrite(info.data(), 1, info.size(), stdout) == info.size();
        return std::fflush(stdout) == 0 && written ? AdmittedExit : NotAdmittedExit;
    }
    // Nothing to read as a configuration: said in one line, nothing opened,
    // no log left in whatever directory the sysop happened to be in.
    std::string problem = CommandLineProblem(argc, argv);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return NotAdmittedExit;
    }
    if (IsCheckRun(argc, argv)) return CheckSetUp(argc - 1, argv + 1);
    NoteStandardIoAtStart();
    // A caller's socket that closes under a send must not kill the door: the
    // send fails, and the carrier check ends the call in order.
    signal(SIGPIPE, SIG_IGN);
    // Nor may a file size limit (RLIMIT_FSIZE): the write fails with EFBIG,
    // so that an add is rolled back and a full log passes the event over.
    signal(SIGXFSZ, SIG_IGN);
    EndSignalsWithStatus(NotAdmittedExit);
    // A block of 128 KiB or more (the list's search reads 256 KiB at a
    // time) is mapped for itself and given back when freed, every time: the
    // door's memory stays what it holds, not the largest it once held.
    mallopt(M_MMAP_THRESHOLD, MappedBlockBytes);
    std::string commandLine = CommandTail(argc, argv);
    std::string typedCommandLine = CommandTailAsTyped(argc, argv);
    std::string dropFilePath = DropFilePathFromCommandLine(commandLine);
    CallerRecord caller;
    std::string failure;
    // Nothing after the "/": the BBS may name a BBSDEV.DRP in BBSDEV_DRP.
    bool namedBySetting = dropFilePath.empty() && SlashPosition(commandLine) > 0 && !BbsDevDropPath().empty();
    if (namedBySetting) dropFilePath = BbsDevDropPath();
    DropFileResult read = namedBySetting ? ReadDropFileAs(dropFilePath, DropFileKind::BbsDevDrp, caller, failure)
                                         : ReadDropFile(dropFilePath, caller, failure);
    // Nothing after the "/" (a launcher's "/$1" with $1 empty) names no
    // caller at all: never a local call for "Unknown".
    if (dropFilePath.empty() && SlashPosition(commandLine) > 0) {
        read = DropFileResult::Unusable;
        failure = "Varnix: the command line names no drop file after its \"/\"";
    }
    // A DOOR32.SYS (and a BBSDEV.DRP) names its line itself, whatever its port says.
    if (read == DropFileResult::Read && caller.CommType >= 0)
        SerialNameLine(Door32LineName(caller.CommType, caller.CommHandle,
                                      int16_t(TextToLong(caller.PortText) & 0xFFFF)));
    bool lineOnStandardIo = read == DropFileResult::Read ? LineUsesStandardIo(caller)
                                                         : AnyLineUsesStandardIo();
    OpenSysopTerminal(lineOnStandardIo);
    if (read != DropFileResult::Read) {
        // Reports on the local screen only: the line is not open yet.
        bool bad = read == DropFileResult::BadDropFile;
        std::string typedDropFile = DropFilePathAsTyped(typedCommandLine);
        if (!namedBySetting) failure = WithNameAsTyped(failure, dropFilePath, typedDropFile);
        ReportBeforeLine(bad ? BadDropFileReport(dropFilePath) : std::vector<std::string>{"", failure},
                         lineOnStandardIo);
        CloseSysopTerminal();
        // The log names the path as typed, letter case and all.
        const std::string givenPath = namedBySetting ? dropFilePath : typedDropFile;
        LogActivity(bad ? "drop file " + givenPath + " not found or not recognised" : failure);
        std::string hint = bad && !namedBySetting && SlashPosition(commandLine) > 0 ? AbsolutePathHint(typedDropFile)
                                                                                    : std::string();
        if (!hint.empty()) {
            std::fprintf(stderr, "Varnix: %s\n", hint.c_str());
            LogActivity(hint);
        }
        return read == DropFileResult::TooShort ? ShortDropFileExit : NotAdmittedExit;
    }
    Progress.Node = caller.NodeText;
    return RunDoor(commandLine, typedCommandLine, caller, lineOnStandardIo);
}

}  // namespace varnix

int main(int argc, char** argv) { return varnix::Main(argc, argv); }
