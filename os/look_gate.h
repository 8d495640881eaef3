// Spacing out the looks at a device. A caller flooding the line makes the
// door ask for keys and the carrier many times a microsecond; a look costs a
// system call, so while the door is busy a device is looked at only every few
// milliseconds, and at the first ask after each time the door has slept.
#pragma once

#include <cstdint>

/// When a device (the sysop's keyboard, the caller's carrier) was last looked
/// at.
struct LookGate {
    uint64_t Waits = ~uint64_t(0);  ///< the door's sleep count at the last look
    unsigned Asks = 0;              ///< asks since the last look
    int64_t AtMilliseconds = 0;     ///< coarse monotonic time of the last look
    /// While the door is busy the clock is read only every this many asks.
    static constexpr unsigned AsksPerClockRead = 16;
};

#include "os/clock.h"  // DoorSleeps

namespace varnix {

/// Whether to look at the device now: at the first ask after each sleep of
/// the door, and while the door is busy at most once in 5 ms, the clock
/// itself read only every 16th ask. A yes counts as the look.
inline bool TimeToLook(LookGate& gate);

/// TimeToLook past its quick answer: the clock is to be read or a look is due.
bool TimeToLookSlowly(LookGate& gate);

inline bool TimeToLook(LookGate& gate) {
    // Asked many times a microsecond while the door is busy: the common "no"
    // is answered here without a call.
    if (gate.Waits == DoorSleeps && gate.Asks + 1 < LookGate::AsksPerClockRead) {
        ++gate.Asks;
        return false;
    }
    return TimeToLookSlowly(gate);
}

/// Makes the next TimeToLook say yes (the last look found something).
void LookAgainSoon(LookGate& gate);

/// Counts a look at the device made elsewhere just now (the wait's poll) as
/// the gate's own: the next yes comes as after a look.
void CountAsLook(LookGate& gate);

}  // namespace varnix
