#include "moderation/error_handler.h"

#include "door/text_helpers.h"
#include "input/leaving.h"
#include "moderation/activity_log.h"
#include "moderation/call_progress.h"
#include "moderation/error_log.h"
#include "moderation/exit_program.h"
#include "os/door_error.h"
#include "output/output_path.h"

namespace varnix {

void HandleDoorError(int errorNumber, const std::string& cause) {
    SendNewLines(3);
    SendLine("<ERROR><ERROR><ERROR><ERROR><ERROR><ERROR><ERROR>");
    SendLine("Please notify SYSOP: Pgm failure in " + ProgramShortName);
    SendLine("Error " + NumberText(errorNumber) + " in line " + NumberText(Progress.Section));
    SendLine("");
    try {
        AppendErrorLog(errorNumber, Progress.Section);
    } catch (const DoorError&) {
        // The log cannot be written: the caller and the sysop have the report
        // already, and the run ends here all the same.
    }
    LogActivity("error " + NumberText(errorNumber) + " in section " + NumberText(Progress.Section) +
                (cause.empty() ? std::string() : ": " + cause));
    // A failure must never let a caller through who would have been checked.
    if (Progress.CallerIsKnown) StartExitProgramAfterError();
    LeaveDoor(CallEnd::Failed);
}

}  // namespace varnix
