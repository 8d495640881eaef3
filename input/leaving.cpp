#include "input/leaving.h"

#include <cstdlib>
#include <string>

#include "input/supervision.h"
#include "output/output_path.h"
#include "output/screen_codes.h"
#include "output/status_row.h"
#include "console/local_console.h"
#include "monitor/monitor_server.h"
#include "os/process.h"
#include "line/serial_link.h"
#include "console/sysop_terminal.h"
#include "door/door_layer.h"
#include "door/exit_status.h"

namespace varnix {

namespace {

bool CallerMayGoOn = false;
CallEnding EndingOfCall = nullptr;

}  // namespace

void LetCallerGoOn() { CallerMayGoOn = true; }

int ExitStatusOf(CallEnd how) {
    return how == CallEnd::Returned && CallerMayGoOn ? AdmittedExit : NotAdmittedExit;
}

namespace {

/// LeaveDoor's steps before the throw.
void ReleaseTheLine(CallEnd how) {
    // How the call ends is decided here: a hang-up signal from the BBS while
    // the door winds down must not turn it into another outcome.
    EndSignalsWithStatus(ExitStatusOf(how));
    MonitorReport().State = "returning to the BBS";
    ShowStatusMessage(Door.Text.ReturningNotice);
    if (Door.AnsiMode > 0) {
        const std::string reset = "\x1b[0m\r\n";
        SerialSendString(reset);
        ConsoleWrite(reset, Door.Setting.LocalWindowLastRow);
    }
    if (!Door.LocalMode) SerialClose();
}

}  // namespace

void LeaveDoor(CallEnd how) {
    ReleaseTheLine(how);
    throw DoorExit{how};
}

void ReturnToBbs() { LeaveDoor(CallEnd::Returned); }

void SetCallEnding(CallEnding ending) { EndingOfCall = ending; }

void EndCall() {
    ReleaseTheLine(CallEnd::Returned);
    if (EndingOfCall != nullptr) EndingOfCall(CallEnd::Returned);
    throw DoorExit{CallEnd::Returned};
}

void HangUp() {
    MonitorReport().State = "hanging up";
    ShowStatusMessage(Door.Text.HangingUpNotice);
    if (Door.LocalMode) return;
    SerialSetDtr(false);
    WaitTicks(Door.Setting.HangUpDtrTicks);
    SerialSetDtr(true);
}

void CarrierLostExit() {
    MonitorReport().State = "carrier lost";
    ShowStatusMessage(Door.Text.NoCarrierNotice);
    WaitTicks(Door.Setting.NoCarrierPauseTicks);
    LeaveDoor(CallEnd::CarrierLost);
}

void SysopShell() {
    // A shell runs with the door's rights; only a sysop who has named one gets it.
    const char* shell = std::getenv("VARNIX_SHELL");
    if (shell == nullptr || *shell == '\0' || !SysopScreenDrawn()) return;

    bool chatRunning = Door.InChat;
    static ScreenImage image;  // one screen's worth; too large for the stack of a poll
    image = ScreenImage{};
    if (!chatRunning) SaveScreen(image);
    Door.InShell = true;
    std::string stateBefore = MonitorReport().State;
    MonitorReport().State = "shell";
    SendLine("\r\n" + Door.Text.ShellEntered);
    ClearLocalScreen();
    ConsoleWrite("\r\n" + Door.Text.ShellBanner, Door.Setting.LocalWindowLastRow);
    SetLocalCursor(Door.Setting.ShellCursorRow - 1, 0);

    SuspendSysopTerminal();
    RunCommandInterpreter(shell);  // whatever it ends with, the call goes on
    ResumeSysopTerminal();

    Door.RestartIdleTime = true;
    ClearLocalScreen();
    CheckTimeLeft();
    SendLine("\r\n" + Door.Text.ShellReturned + "\r\n");
    Door.InShell = false;
    MonitorReport().State = stateBefore;
    if (!chatRunning) RestoreScreen(image);
}

}  // namespace varnix
