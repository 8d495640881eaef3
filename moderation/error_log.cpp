#include "moderation/error_log.h"

#include <ctime>

#include "os/door_error.h"
#include "os/dos_file.h"
#include "door/text_helpers.h"

namespace varnix {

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

}  // namespace varnix
