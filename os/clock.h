// The door's clock. The tick count (18.2065 ticks a second, as a PC's timer,
// 1,573,040 a day, restarting at local midnight) is computed as the local time
// of day when the door started plus the monotonic time since, so setting the
// system clock while a call runs changes nothing; the count still wraps at the
// midnight that the start time of day reaches.
//
// Only time lives here. The door's waits, which sleep until something
// happens, are waits/wait_loop.h.
#pragma once

#include <cstdint>

namespace varnix {

constexpr int32_t TicksPerDay = 1573040;
constexpr double TicksPerSecond = 1573040.0 / 86400.0;
constexpr int64_t NanosPerDay = 86400LL * 1000000000LL;

/// Ticks since local midnight, 0 .. TicksPerDay - 1.
int32_t TickCount();

/// Ticks since an arbitrary start that never wraps (TickCount at the first
/// call plus the ticks since); TickCount() == UnwrappedTicks() % TicksPerDay.
int64_t UnwrappedTicks();

/// Seconds since midnight as a real number that advances in steps of one tick
/// (TickCount / 18.2065), the clock that whole-second pauses read.
double TimerSeconds();

/// Nanoseconds since the midnight before the door started, read precisely;
/// never wraps. UnwrappedTicks is this in ticks.
int64_t ElapsedDayNanos();

/// How many times the door has slept (the wait loop counts it): a reading of
/// the clock that was taken before the last sleep is stale.
extern uint64_t DoorSleeps;

/// The coarse monotonic clock: a third of the cost of the precise one, a few
/// milliseconds behind it, and the same between two of its own steps.
int64_t CoarseNanos();

// The seconds clock reads ticks / (1573040 / 86400) = ticks * 1080 / 19663,
// kept as a fraction so that rounding is exact.
constexpr int64_t SecondsNumerator = 1080;
constexpr int64_t SecondsDenominator = 19663;
static_assert(TicksPerDay * SecondsNumerator == 86400 * SecondsDenominator, "tick rate");

/// The first tick at which a pause of `seconds` that starts at startTick
/// ends (ticks as UnwrappedTicks counts them).
inline int64_t PauseEndTick(int64_t startTick, int seconds) {
    int64_t scaled = startTick * SecondsNumerator;
    int64_t start = scaled / SecondsDenominator;
    int64_t twiceRest = 2 * (scaled % SecondsDenominator);
    if (twiceRest > SecondsDenominator || (twiceRest == SecondsDenominator && start % 2 != 0)) ++start;
    int64_t target = start + seconds;
    if (target <= 0) return 0;
    // The first tick whose seconds reading is at least target.
    return (target * SecondsDenominator + SecondsNumerator - 1) / SecondsNumerator;
}

}  // namespace varnix
