// How a call ends in the exit program: after a refusal, and after a
// run-time error once the caller is known not to be the moderator.
#include "moderation/exit_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "console/sysop_terminal.h"
#include "door/door_layer.h"
#include "door/text_helpers.h"
#include "input/leaving.h"
#include "line/serial_link.h"
#include "moderation/activity_log.h"
#include "moderation/call_progress.h"
#include "moderation/error_log.h"
#include "os/door_error.h"
#include "os/dos_file.h"
#include "os/process.h"

namespace varnix {

const char* const ExitProgramSetting = "VARNIX_EXIT_PROGRAM";

std::string ExitProgramDosPath() {
    const char* setting = std::getenv(ExitProgramSetting);
    return setting != nullptr && *setting != '\0' ? std::string(setting) : std::string(ExitProgramName);
}

namespace {

/// The line released, the sysop's terminal given back, and the exit program
/// in the door's place, on the caller's line: the BBS sees the call end when
/// the exit program ends, not before. A connection the door made itself and
/// an inherited descriptor are named to it in VARNIX_LINE, and are its
/// standard input and output when the door's lead nowhere (/dev/null).
[[noreturn]] void HandOverToExitProgram(const std::string& path) {
    LogActivity("starting the exit program " + ExitProgramDosPath());
    std::string kept;
    if (!Door.LocalMode) {
        kept = SerialHandOver();
        if (!kept.empty()) setenv("VARNIX_LINE", kept.c_str(), 1);
    }
    CloseSysopTerminal();
    bool lineOnStandardIo = !kept.empty() && SerialLineToStandardIo(kept);
    int failure = StartProgramInPlace(path);
    // Still the door: its standard input and output lead nowhere again.
    if (lineOnStandardIo) {
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    // Too late for the report on the line: it has been handed back already.
    // The file looked runnable but is not (a DOS program, say).
    std::fprintf(stderr, "Varnix: cannot start %s (error %d)\n", path.c_str(), failure);
    try {
        AppendErrorLog(failure, Progress.Section);
    } catch (const DoorError&) {
    }
    LogActivity("error " + NumberText(failure) + " in section " + NumberText(Progress.Section) +
                ": cannot start " + ExitProgramDosPath() + ": " + LastStartFailure());
    throw DoorExit{CallEnd::Failed};
}

}  // namespace

void StartExitProgram() {
    std::string path = ResolveDosPath(ExitProgramDosPath());
    int problem = CheckProgramRunnable(path);
    if (problem != 0)
        RaiseDoorError(problem, "cannot start " + ExitProgramDosPath() + ": " + LastStartFailure());
    HandOverToExitProgram(path);
}

void StartExitProgramAfterError() {
    std::string path;
    try {
        path = ResolveDosPath(ExitProgramDosPath());
    } catch (const DoorError&) {
        return;
    }
    if (CheckProgramRunnable(path) == 0) HandOverToExitProgram(path);
}

}  // namespace varnix
