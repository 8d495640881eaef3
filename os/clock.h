// The PC timer on Linux. The BIOS tick count (18.2065 ticks a second,
// 1,573,040 a day, restarting at local midnight) is computed as the local time
// of day when the door started plus the monotonic time since, so setting the
// system clock while a call runs changes nothing; the count still wraps at the
// midnight that the start time of day reaches.
//
// Nothing here spins: every wait sleeps in poll(2) on the caller's line and
// the sysop's keyboard, never longer than asked.
#pragma once

#include <cstdint>

constexpr int32_t TicksPerDay = 1573040;
constexpr double TicksPerSecond = 1573040.0 / 86400.0;

/// Ticks since local midnight, 0 .. TicksPerDay - 1.
int32_t TickCount();

/// Ticks since an arbitrary start that never wraps (TickCount at the first
/// call plus the ticks since); TickCount() == UnwrappedTicks() % TicksPerDay.
int64_t UnwrappedTicks();

/// Seconds since midnight as a real number that advances in steps of one tick
/// (TickCount / 18.2065), the clock that whole-second pauses read.
double TimerSeconds();

/// Brings the sysop's screen up to date, then sleeps until
/// UnwrappedTicks() >= tick, waking only to serve the monitors.
void SleepUntilTick(int64_t tick);

/// Gives up the processor until the caller's line, the sysop's keyboard or a
/// monitor has something to read (or a monitor's queue can move on), or at
/// most maxMilliseconds have passed. Before it sleeps it brings the sysop's
/// screen and the monitors up to date.
void WaitForActivity(int maxMilliseconds);

/// When a device (the sysop's keyboard, the caller's carrier) was last looked
/// at. A caller flooding the line makes the door ask for keys and the carrier
/// many times a microsecond; the gate spaces the looks out.
struct LookGate {
    uint64_t Waits = ~uint64_t(0);  ///< the door's sleep count at the last look
    unsigned Asks = 0;              ///< asks since the last look
    int64_t AtMilliseconds = 0;     ///< coarse monotonic time of the last look
    /// While the door is busy the clock is read only every this many asks.
    static constexpr unsigned AsksPerClockRead = 16;
};

/// Whether to look at the device now: at the first ask after each sleep of
/// the door (WaitForActivity, SleepUntilTick), and while the door is busy at
/// most once in 5 ms, the clock itself read only every 16th ask. A yes counts
/// as the look.
inline bool TimeToLook(LookGate& gate);

/// How many times the door has slept; TimeToLook compares it.
extern uint64_t DoorSleeps;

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

