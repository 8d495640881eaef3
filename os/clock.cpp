// The tick clock. At the first reading the local time of day is taken once
// from the system clock; from then on the door counts the monotonic time that
// has passed since. A sysop who sets the system clock during a call changes
// neither the caller's time nor any pause.
#include "os/clock.h"

#include <time.h>

namespace varnix {

uint64_t DoorSleeps = 0;

namespace {

bool Started = false;
int64_t StartTimeOfDayNanos = 0;  // local time of day at the first reading
int64_t StartMonotonicNanos = 0;

int64_t NanosOf(const timespec& ts) { return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec; }

void StartClock() {
    timespec real{}, mono{};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    time_t seconds = real.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    int64_t sinceMidnight = int64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
    if (sinceMidnight >= 86400) sinceMidnight = 86399;  // a leap second
    StartTimeOfDayNanos = sinceMidnight * 1000000000LL + real.tv_nsec;
    StartMonotonicNanos = NanosOf(mono);
    Started = true;
}

}  // namespace

int64_t ElapsedDayNanos() {
    if (!Started) StartClock();
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    int64_t since = NanosOf(mono) - StartMonotonicNanos;
    if (since < 0) since = 0;
    return StartTimeOfDayNanos + since;
}

int64_t CoarseNanos() {
    timespec coarse{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &coarse);
    return NanosOf(coarse);
}

int64_t UnwrappedTicks() {
    // A busy door asks for the tick many times a microsecond (a caller who
    // floods the line). The precise clock is read again only after the door
    // has slept or once the coarse clock has moved on, so the count is never
    // more than one coarse step (a few milliseconds) behind.
    static uint64_t sleepsThen = ~uint64_t(0);
    static int64_t coarseThen = -1;
    static int64_t ticksThen = 0;
    int64_t coarse = CoarseNanos();
    if (sleepsThen == DoorSleeps && coarseThen == coarse) return ticksThen;
    __int128 nanos = ElapsedDayNanos();
    sleepsThen = DoorSleeps;
    coarseThen = coarse;
    ticksThen = int64_t(nanos * TicksPerDay / NanosPerDay);
    return ticksThen;
}

int32_t TickCount() { return int32_t(UnwrappedTicks() % TicksPerDay); }

double TimerSeconds() { return TickCount() / TicksPerSecond; }

}  // namespace varnix
