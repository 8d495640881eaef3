// InitDoor: the seam between start-up and the door layer.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "input/leaving.h"
#include "input/supervision.h"
#include "moderation/activity_log.h"
#include "moderation/error_log.h"
#include "output/screen_codes.h"
#include "console/local_console.h"
#include "console/sysop_terminal.h"
#include "line/serial_link.h"
#include "door/door_layer.h"
#include "startup/door_init.h"
#include "door/text_helpers.h"
#include "os/door_error.h"

namespace varnix {

namespace {

/// A line that cannot be opened would leave the door talking to nobody until
/// the inactivity limit; instead the sysop reads why, the log keeps it, and
/// the caller goes back to the BBS.
[[noreturn]] void LineOpenFailed(int errorNumber, const std::string& why) {
    SerialClose();
    std::string report = "Varnix cannot open the caller's line: " + why;
    ConsoleWrite("\r\n" + report + "\r\nError " + NumberText(errorNumber) + " in line 0\r\n",
                 Door.Setting.LocalWindowLastRow);
    try {
        AppendErrorLog(errorNumber, 0);
    } catch (...) {
    }
    LogActivity("error " + NumberText(errorNumber) + " in section 0: " + why);
    Door.LocalMode = true;  // nothing to release
    LeaveDoor(CallEnd::Failed);
}

}  // namespace

bool PortTextNamesAPort(const std::string& portText) {
    size_t start = portText.find_first_not_of(' ');
    if (start == std::string::npos) return false;
    size_t end = start;
    while (end < portText.size() && portText[end] >= '0' && portText[end] <= '9') ++end;
    // Beyond five digits a number is no port, whatever its low 16 bits say.
    return end > start && end - start <= 5 && std::stol(portText.substr(start, end - start)) <= INT16_MAX;
}

void InitDoor(const CallerRecord& caller, const DoorTexts& texts, const DoorSettings& settings,
              int handshakeKind) {
    Door.Text = texts;
    Door.Setting = settings;
    Door.PortNumber = int16_t(TextToLong(caller.PortText) & 0xFFFF);
    StartCallClock(caller.TimeLeftText);
    Door.AnsiMode = int16_t(TextToLong(caller.AnsiFlag) & 0xFFFF);
    // A port that does not read as a number is no port at all: taking it as
    // port 0 would make the call local, with the door's terminal as the
    // sysop's, whoever was on it.
    if (!PortTextNamesAPort(caller.PortText))
        LineOpenFailed(DoorErrorNumber::BadFileNumber,
                       "the drop file names no port: \"" + caller.PortText.substr(0, 24) + "\"");
    Door.LocalMode = Door.PortNumber == 0;
    int opened = SerialOpen(Door.PortNumber, handshakeKind);
    if (opened != 0 && !Door.LocalMode) LineOpenFailed(opened, SerialLastError());
    // The caller's terminal is never the sysop's keyboard or screen.
    bool sysopHasTerminal = SysopKeyboardFd() >= 0 || SysopScreenDrawn();
    bool lineIsSysops = SerialLineIsSameAs(STDIN_FILENO) || SerialLineIsSameAs(STDOUT_FILENO);
    if (!Door.LocalMode && sysopHasTerminal && lineIsSysops)
        LineOpenFailed(DoorErrorNumber::BadFileNumber,
                       "the line for COM" + NumberText(Door.PortNumber) + " is the sysop's own terminal");
    SerialSetCarrierWatch(1);
    PollSysop();
    ClearScreen();
}

}  // namespace varnix
