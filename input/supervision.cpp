#include "input/supervision.h"

#include <cstdlib>

#include "input/key_input.h"
#include "input/leaving.h"
#include "input/sysop_chat.h"
#include "output/output_path.h"
#include "os/clock.h"
#include "waits/wait_loop.h"
#include "console/keyboard.h"
#include "console/local_console.h"
#include "monitor/monitor_server.h"
#include "line/serial_link.h"
#include "door/door_layer.h"
#include "door/text_helpers.h"

namespace varnix {

namespace {

// ReadLocalKey values of the sysop's keys.
constexpr int AltR = -19, AltX = -45, AltH = -35, AltJ = -36, AltC = -46;
constexpr int AltMinus = -130, AltEquals = -131;

void CheckTimeLeftAt(int32_t now);

}  // namespace

int32_t DoorSeconds() { return int32_t(UnwrappedTicks() / 18); }

int32_t ElapsedDoorSeconds(int32_t now, int32_t mark) {
    int32_t difference = now - mark;
    if (difference < 0) difference = now + DoorSecondsPerDay - mark;
    return difference;
}

int32_t RemainingSeconds() {
    return Door.Clock.Allowance - ElapsedDoorSeconds(DoorSeconds(), Door.Clock.StartMark);
}

namespace {

/// The time-left check against a door second just read, so that a loop that
/// has the clock in hand does not read it again.
void CheckTimeLeftAt(int32_t now) {
    int32_t remaining = Door.Clock.Allowance - ElapsedDoorSeconds(now, Door.Clock.StartMark);
    // While the clock is paused the monitors see what the caller will have
    // when it runs again.
    MonitorReport().SecondsLeft = Door.Clock.Running ? remaining : Door.Clock.PausedMinutes * 60 - 1;
    if (remaining <= 0) EndForTimeLimit();
    int16_t threshold = Door.Setting.TimeWarningSeconds;
    if (threshold > remaining && !Door.Clock.WarnedFlag && threshold > 0) {
        BeepCaller();
        SendTextDirect("\r\n" + Door.Text.TimeWarning + "\r\n");
        Door.Clock.WarnedFlag = true;
    }
}

}  // namespace

void StartCallClock(const std::string& minutesLeftText) {
    int64_t allowance = int64_t(TextToLong(minutesLeftText)) * 60;
    if (allowance > INT32_MAX) allowance = INT32_MAX;
    if (allowance < INT32_MIN) allowance = INT32_MIN;
    Door.Clock.Allowance = int32_t(allowance);
    Door.Clock.StartMark = DoorSeconds() - 1;
    Door.Clock.WarnedFlag = false;
}

int32_t MinutesLeft() { return RemainingSeconds() / 60 + 1; }

void SetMinutesLeft(int16_t minutes) {
    Door.Clock.StartMark = DoorSeconds();
    Door.Clock.Allowance = int32_t(minutes) * 60 - 1;
    CheckTimeLeft();
}

void PauseCallClock() {
    int32_t minutes = MinutesLeft();
    if (minutes > INT16_MAX) minutes = INT16_MAX;
    if (minutes < INT16_MIN) minutes = INT16_MIN;
    Door.Clock.PausedMinutes = int16_t(minutes);
    Door.Clock.Running = false;
}

void ResumeCallClock() {
    SetMinutesLeft(Door.Clock.PausedMinutes);
    Door.Clock.Running = true;
}

void CheckTimeLeft() { CheckTimeLeftAt(DoorSeconds()); }

void EndForTimeLimit() {
    WriteScreenText(Door.Text.TimeExceededNotice, Door.Setting.LocalWindowLastRow + 1, 70,
                    Door.Setting.StatusRowAttribute);
    BeepCaller();
    SendTextDirect(Door.Text.TimeLimitExceeded);
    HangUp();
    LeaveDoor(CallEnd::TimeLimit);
}

namespace {

/// The unwrapped tick at which the door second `ahead` seconds after the
/// second `now` begins: never later than `ahead` whole seconds from the
/// present tick, as now was read before it.
int64_t TickOfDoorSecondAhead(int32_t now, int64_t ahead) { return (int64_t(now) + ahead) * 18; }

/// How far ahead, in door seconds from now, the next thing is that a prompt
/// idle since mark must do by itself: the inactivity warning and hang-up, the
/// time-left warning and the end of the time; each second while a monitor
/// shows the call's seconds. 0 when nothing is due.
int64_t SecondsToNextDeadline(int32_t now, int32_t mark, bool warned) {
    int64_t idle = ElapsedDoorSeconds(now, mark);
    int64_t remaining = int64_t(Door.Clock.Allowance) - ElapsedDoorSeconds(now, Door.Clock.StartMark);
    int64_t soonest = 0;
    auto consider = [&soonest](int64_t ahead) {
        if (ahead > 0 && (soonest == 0 || ahead < soonest)) soonest = ahead;
    };
    if (!warned) consider(int64_t(Door.Setting.InactivityLimitSeconds) - 30 + 1 - idle);
    consider(int64_t(Door.Setting.InactivityLimitSeconds) + 1 - idle);
    int16_t threshold = Door.Setting.TimeWarningSeconds;
    if (!Door.Clock.WarnedFlag && threshold > 0) consider(remaining - threshold + 1);
    consider(remaining);
    if (MonitorsAttached()) consider(1);
    return soonest;
}

}  // namespace

void AwaitInput() {
    bool warned = false;
    int keyFlag = 0;
    int32_t mark = DoorSeconds();
    bool first = true;  // the mark was read just now: the same second serves
    for (;;) {
        int32_t now = first ? mark : DoorSeconds();
        first = false;
        CheckTimeLeftAt(now);
        keyFlag = KeyWaiting();
        if (Door.RestartIdleTime) {
            // A chat or a shell has just ended: the caller's idle time starts afresh.
            Door.RestartIdleTime = false;
            mark = DoorSeconds();
            first = true;
            continue;
        }
        int32_t idle = ElapsedDoorSeconds(now, mark);
        MonitorReport().IdleSeconds = keyFlag == 0 ? idle : 0;
        if (idle > Door.Setting.InactivityLimitSeconds - 30 && !warned) {
            BeepCaller();
            BeepCaller();
            SendLine(Door.Text.InactivityWarning);
            warned = true;
        }
        if (idle > Door.Setting.InactivityLimitSeconds) {
            SendLine(Door.Text.InactivityHangUp);
            PauseWatchingCarrier(54);
            HangUp();
            LeaveDoor(CallEnd::Inactivity);
        }
        if (keyFlag != 0) return;
        // Nothing waits: sleep until a key, a hang-up or the next deadline.
        int64_t ahead = SecondsToNextDeadline(now, mark, warned);
        int64_t millis = ahead > 0 ? MillisecondsUntilTick(TickOfDoorSecondAhead(now, ahead)) : -1;
        int look = CarrierLookMilliseconds();
        if (look >= 0 && (millis < 0 || look < millis)) millis = look;
        WaitForActivity(millis > 0x7fffffff ? 0x7fffffff : int(millis));
    }
}

int CarrierLookMilliseconds() { return Door.Setting.WatchCarrier ? SerialHangupLookMilliseconds() : -1; }

void PollSysop() {
    int lost = Door.Setting.WatchCarrier ? SerialCarrierLost() : 0;
    // Every Alt key at the front is the sysop's, also when several wait: a
    // second one left there would be taken next as a key typed for the caller.
    while (AltKeyUp() == 0 && !Door.InShell) {
        int key = ReadLocalKey();
        bool timeKeys = Door.Setting.SysopTimeKeys && Door.Clock.Running;
        switch (key) {
        case AltR:
        case AltX:
            if (Door.Setting.SysopMayReturnCaller) ReturnToBbs();
            break;
        case AltH:
            HangUp();
            LeaveDoor(CallEnd::SysopHangUp);
        case AltJ:
            SysopShell();
            break;
        case AltC:
            if (!Door.InChat) SysopChat();
            break;
        case AltMinus:
            // A minute less: the same as moving the start mark back by 60.
            if (timeKeys) Door.Clock.Allowance -= 60;
            break;
        case AltEquals:
            // A minute more. Moving the start mark ahead instead would, in the
            // first minute of a call, put the mark past now, and the midnight
            // rule would then charge the caller a whole day.
            if (timeKeys) {
                Door.Clock.Allowance += 60;
                if (Door.Clock.StartMark > 60) Door.Clock.WarnedFlag = false;
            }
            break;
        default:
            break;  // any other key taken with Alt held is dropped
        }
    }
    if (lost) CarrierLostExit();
}

void WaitTicks(int16_t count) {
    int64_t start = UnwrappedTicks();
    SleepUntilTick(start + std::abs(int(count)));
}

void WaitUntilTickWatchingCarrier(int64_t tick) {
    for (;;) {
        bool watch = Door.Setting.WatchCarrier;
        if (watch && SerialCarrierLost()) CarrierLostExit();
        if (UnwrappedTicks() >= tick) return;
        // One sleep to the end of the pause, cut short by the kernel's report
        // of a hang-up (or, on a line that cannot report one, by a look once
        // a second).
        SleepUntilTick(tick, watch);
    }
}

void PauseWatchingCarrier(int16_t count) {
    WaitUntilTickWatchingCarrier(UnwrappedTicks() + std::abs(int(count)));
}

}  // namespace varnix
