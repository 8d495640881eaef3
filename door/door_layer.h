// The door layer's own state: its copies of the two tables and what InitDoor
// derives from them. One record for the whole run, shared by output/ and
// input/; start-up fills it once and moderation never touches it.
#pragma once

#include <cstdint>

#include "door/door_tables.h"

/// The call clock, all in door seconds (ticks / 18).
struct CallClock {
    int32_t Allowance = 0;
    int32_t StartMark = 0;
    bool WarnedFlag = false;
};

struct DoorLayer {
    DoorMessages Messages{};
    DoorSettings Settings{};
    int MultitaskerKind = 0;
    int16_t InactivityLimit = 120;
    int16_t PortNumber = 0;
    int16_t AnsiMode = 0;
    bool LocalMode = true;
    bool InShell = false;
    CallClock Clock;
};

/// The one door layer of the run.
extern DoorLayer Door;
