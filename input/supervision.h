// Watching over the call from inside the door's own loops: the caller's time
// limit, inactivity, the carrier, and the sysop's Alt keys. All time is in
// door seconds (18 ticks, not 18.2) counted on the unwrapped tick clock, the
// monotonic time since the door started: midnight changes nothing, and a
// call of more than a day is charged every second of it. A difference now
// minus mark that comes out negative (a mark put ahead of now) has a day of
// door seconds, 87391, added to now before it is taken again.
#pragma once

#include <cstdint>
#include <string>

namespace varnix {

constexpr int32_t DoorSecondsPerDay = 87391;

/// UnwrappedTicks() / 18: TickCount() / 18 until the first midnight of the
/// call, and counting on past it.
int32_t DoorSeconds();

/// now - mark with the midnight rule applied.
int32_t ElapsedDoorSeconds(int32_t now, int32_t mark);

/// The caller's time left in door seconds.
int32_t RemainingSeconds();

/// Allowance from the caller record's minutes left (read by TextToLong),
/// start mark one second ago, no warning given yet.
void StartCallClock(const std::string& minutesLeftText);

/// Remaining seconds / 60 + 1.
int32_t MinutesLeft();

/// Leaves minutes * 60 - 1 seconds from now, then runs the time check.
void SetMinutesLeft(int16_t minutes);

/// Keeps the minutes left and stops the sysop's time keys; ResumeCallClock
/// gives the caller those minutes back, so the time between is not charged.
void PauseCallClock();
void ResumeCallClock();

/// Ends the call when the time is used up; warns once below the threshold.
void CheckTimeLeft();

/// "Exceeded  " on the status row, the time-limit lines, hang up, back to the BBS.
[[noreturn]] void EndForTimeLimit();

/// The idle loop: returns once a key waits; warns and hangs up an idle
/// caller. It sleeps until a key, the caller's hang-up or the next thing it
/// must do by itself (a warning, a limit, a second shown on a monitor).
void AwaitInput();

/// How often a wait must look at the carrier itself: -1 when the kernel
/// reports a hang-up or the carrier watch is off, else milliseconds.
int CarrierLookMilliseconds();

/// Samples the carrier, acts on a sysop Alt key, then on a lost carrier.
void PollSysop();

/// Waits until the tick count has changed |count| times.
void WaitTicks(int16_t count);

/// Sleeps until UnwrappedTicks() reaches tick, and ends the call through
/// CarrierLostExit as soon as the carrier is lost (with the carrier watch
/// on): the sleep is one poll that the kernel's report of a hang-up ends, so
/// that a caller who hangs up during a pause is let go at once. The sysop's
/// keys wait for the next prompt.
void WaitUntilTickWatchingCarrier(int64_t tick);

/// WaitTicks(count), watching the carrier as WaitUntilTickWatchingCarrier does.
void PauseWatchingCarrier(int16_t count);

}  // namespace varnix
