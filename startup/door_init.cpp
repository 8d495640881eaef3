// InitDoor: the seam between start-up and the door layer.
#include <string>

#include "input/leaving.h"
#include "input/supervision.h"
#include "moderation/activity_log.h"
#include "moderation/error_log.h"
#include "output/screen_codes.h"
#include "console/local_console.h"
#include "line/serial_link.h"
#include "door/door_layer.h"
#include "startup/door_init.h"
#include "door/text_helpers.h"

namespace {

/// A line that cannot be opened would leave the door talking to nobody until
/// the inactivity limit; instead the sysop reads why, the log keeps it, and
/// the caller goes back to the BBS.
[[noreturn]] void LineOpenFailed(int errorNumber) {
    std::string report = "Varnix cannot open the caller's line: " + SerialLastError();
    ConsoleWrite("\r\n" + report + "\r\nError " + NumberText(errorNumber) + " in line 0\r\n",
                 Door.Settings[6]);
    try {
        AppendErrorLog(errorNumber, 0);
    } catch (...) {
    }
    LogActivity("error " + NumberText(errorNumber) + " in section 0: " + SerialLastError());
    Door.LocalMode = true;  // nothing to release
    LeaveDoor(CallEnd::Failed);
}

}  // namespace

void InitDoor(const DoorMessages& messages, const DoorSettings& settings, int handshakeKind,
              int interruptLine) {
    for (int i = 1; i < DoorMessageCount; ++i) Door.Messages[i] = messages[i];
    for (int i = 1; i < DoorSettingCount; ++i) Door.Settings[i] = settings[i];
    Door.MultitaskerKind = DetectMultitasker();
    Door.InactivityLimit = Door.Settings[3];
    Door.PortNumber = int16_t(TextToLong(Door.Messages[33]) & 0xFFFF);
    StartCallClock();
    Door.AnsiMode = int16_t(TextToLong(Door.Messages[34]) & 0xFFFF);
    Door.LocalMode = Door.PortNumber == 0;
    int opened = SerialOpen(Door.PortNumber, interruptLine, 0, 0, 0, handshakeKind);
    if (opened != 0 && !Door.LocalMode) LineOpenFailed(opened);
    SerialSetCarrierWatch(1);
    PollSysop();
    ClearScreen();
}
