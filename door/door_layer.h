// The door layer's own state: its texts and settings, what InitDoor derives
// from the caller record, and what changes while the call runs. One record
// for the whole run, shared by output/ and input/; start-up fills it once
// and moderation never touches it.
#pragma once

#include <cstdint>

#include "door/door_tables.h"

namespace varnix {

/// The call clock, all in door seconds (ticks / 18).
struct CallClock {
    int32_t Allowance = 0;
    int32_t StartMark = 0;
    bool WarnedFlag = false;
    /// False while the sysop chats: the caller is not charged, and the
    /// sysop's time keys do nothing.
    bool Running = true;
    int16_t PausedMinutes = 0;  ///< the minutes left when the clock was paused, given back when it runs again
};

struct DoorLayer {
    DoorTexts Text;
    DoorSettings Setting;
    int16_t PortNumber = 0;  ///< the caller record's port: 0 for a local call
    int16_t AnsiMode = 0;    ///< the caller record's ANSI flag as a number
    bool LocalMode = true;
    bool InShell = false;
    bool InChat = false;
    /// Set when a chat or a shell ends: the prompt waiting for the caller
    /// then counts the caller's idle time afresh.
    bool RestartIdleTime = false;
    CallClock Clock;
};

/// The one door layer of the run.
extern DoorLayer Door;

}  // namespace varnix
