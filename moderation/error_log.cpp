#include "moderation/error_log.h"

#include <ctime>

#include "input/leaving.h"
#include "moderation/access_check.h"
#include "moderation/activity_log.h"
#include "output/output_path.h"
#include "os/door_error.h"
#include "os/dos_file.h"
#include "door/text_helpers.h"

namespace {

/// A number as a print statement writes it: a blank (or the minus sign) in
/// front and one blank after.
std::string PrintForm(int32_t value) {
    return (value < 0 ? NumberText(value) : " " + NumberText(value)) + " ";
}

}  // namespace

std::string ErrorLogLine(int errorNumber, int section) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%m-%d-%Y AT %H:%M:%S", &local);
    return ProgramShortName + " ERROR " + PrintForm(errorNumber) + " AT LINE " +
           PrintForm(section) + " ON " + stamp;
}

void AppendErrorLog(int errorNumber, int section) {
    AppendTextLine(ProgramShortName + ".ERR", ErrorLogLine(errorNumber, section));
}

void HandleDoorError(int errorNumber, const std::string& cause) {
    SendNewLines(3);
    SendLine("<ERROR><ERROR><ERROR><ERROR><ERROR><ERROR><ERROR>");
    SendLine("Please notify SYSOP: Pgm failure in " + ProgramShortName);
    SendLine("Error " + NumberText(errorNumber) + " in line " + NumberText(SectionNumber));
    SendLine("");
    try {
        AppendErrorLog(errorNumber, SectionNumber);
    } catch (const DoorError&) {
        // The log cannot be written: the caller and the sysop have the report
        // already, and the run ends here all the same.
    }
    LogActivity("error " + NumberText(errorNumber) + " in section " + NumberText(SectionNumber) +
                (cause.empty() ? std::string() : ": " + cause));
    // A failure must never let a caller through who would have been checked.
    if (CallerIsKnown) StartExitProgramAfterError();
    LeaveDoor(CallEnd::Failed);
}
