// The door's entry and its one pass through the stages of a call: the drop
// file, the tables, the door layer, then moderation or the usage text.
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
#include "door/text_helpers.h"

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
int FinishCall(CallEnd how) {
    CloseSysopTerminal();
    LogActivity(CallEndEvent(how));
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

int RunDoor(const std::string& commandLine, CallerRecord& caller, bool lineOnStandardIo) {
    AnsiCodes codes;
    FillAnsiCodes(caller, codes);
    DoorMessages messages{};
    DoorSettings settings{};
    BuildDoorTables(caller, codes, messages, settings);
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
        InitDoor(messages, settings, 2, 0);
        // From here on every failure is reported and logged by the handler.
        try {
            SectionNumber = 0;
            call.UserName = caller.UserName;
            call.Handle = caller.Handle;
            call.UserNumber = caller.UserNumber;
            call.Codes = codes;
            call.InputFieldColour = InputFieldColourOf(codes);
            if (SlashPosition(commandLine) > 0) RunModeration(commandLine, call);
            ShowUsage();
        } catch (const DoorError& error) {
            HandleDoorError(error.Number, error.Detail);
        } catch (const std::bad_alloc&) {
            HandleDoorError(7, "out of memory");
        } catch (const std::exception& error) {
            HandleDoorError(5, error.what());  // a bad argument somewhere
        }
    } catch (const DoorExit& exit) {
        return FinishCall(exit.How);
    }
    return NotAdmittedExit;
}

}  // namespace

int main(int argc, char** argv) {
    std::string info;
    if (ProgramInfoText(argc, argv, info)) {
        bool written = std::fwrite(info.data(), 1, info.size(), stdout) == info.size();
        return std::fflush(stdout) == 0 && written ? AdmittedExit : NotAdmittedExit;
    }
    NoteStandardIoAtStart();
    // A caller's socket that closes under a send must not kill the door: the
    // send fails, and the carrier check ends the call in order.
    signal(SIGPIPE, SIG_IGN);
    // Nor may a file size limit (RLIMIT_FSIZE): the write fails with EFBIG,
    // so that an add is rolled back and a full log passes the event over.
    signal(SIGXFSZ, SIG_IGN);
    EndSignalsWithStatus(NotAdmittedExit);
    std::string commandLine = CommandTail(argc, argv);
    std::string dropFilePath = DropFilePathFromCommandLine(commandLine);
    CallerRecord caller;
    std::string failure;
    DropFileResult read = ReadDropFile(dropFilePath, caller, failure);
    // Nothing after the "/" (a launcher's "/$1" with $1 empty) names no
    // caller at all: never a local call for "Unknown".
    if (dropFilePath.empty() && SlashPosition(commandLine) > 0) {
        read = DropFileResult::Unusable;
        failure = "Varnix: the command line names no drop file after its \"/\"";
    }
    // A DOOR32.SYS names its line itself, whatever its port says.
    if (read == DropFileResult::Read && caller.CommType >= 0)
        SerialNameLine(Door32LineName(caller.CommType, caller.CommHandle,
                                      int16_t(TextToLong(caller.PortText) & 0xFFFF)));
    bool lineOnStandardIo = read == DropFileResult::Read ? LineUsesStandardIo(caller)
                                                         : AnyLineUsesStandardIo();
    OpenSysopTerminal(lineOnStandardIo);
    if (read != DropFileResult::Read) {
        // Reports on the local screen only: the line is not open yet.
        bool bad = read == DropFileResult::BadDropFile;
        ReportBeforeLine(bad ? BadDropFileReport(dropFilePath) : std::vector<std::string>{"", failure},
                         lineOnStandardIo);
        CloseSysopTerminal();
        LogActivity(bad ? "drop file " + dropFilePath + " not found or not recognised" : failure);
        return read == DropFileResult::TooShort ? ShortDropFileExit : NotAdmittedExit;
    }
    ActivityNode = caller.NodeText;
    return RunDoor(commandLine, caller, lineOnStandardIo);
}
