// The tick clock. At the first reading the local time of day is taken once
// from the system clock; from then on the door counts the monotonic time that
// has passed since. A sysop who sets the system clock during a call changes
// neither the caller's time nor any pause.
#include "os/clock.h"

#include "monitor/monitor_server.h"
#include "line/serial_link.h"
#include "console/sysop_terminal.h"

#include <poll.h>
#include <time.h>

uint64_t DoorSleeps = 0;  // how many times the door has slept

namespace {

/// Room for the line, the keyboard, the monitor socket and its monitors.
constexpr int WaitFdLimit = 2 + 1 + MonitorClientLimit;

constexpr int64_t NanosPerDay = 86400LL * 1000000000LL;
/// A busy door looks at a device at most this often, and reads the clock to
/// tell only every AsksPerClockRead asks.
constexpr int64_t LookMilliseconds = 5;
constexpr unsigned AsksPerClockRead = LookGate::AsksPerClockRead;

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

/// Nanoseconds since the midnight before the door started; never wraps.
int64_t ElapsedDayNanos() {
    if (!Started) StartClock();
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    int64_t since = NanosOf(mono) - StartMonotonicNanos;
    if (since < 0) since = 0;
    return StartTimeOfDayNanos + since;
}

}  // namespace

/// The coarse monotonic clock: a third of the cost of the precise one, a few
/// milliseconds behind it, and the same between two of its own steps.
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

void SleepUntilTick(int64_t tick) {
    DrawSysopScreen();  // what the door has shown stays in view through the pause
    for (;;) {
        // The monitors are served through the pause; keys they send wait.
        ServeMonitors(true);
        int64_t now = ElapsedDayNanos();
        // First nanosecond at which the tick count reaches `tick`.
        __int128 due = (__int128(tick) * NanosPerDay + TicksPerDay - 1) / TicksPerDay;
        if (now >= due) return;
        int64_t waitMillis = int64_t((due - now + 999999) / 1000000);
        if (waitMillis > 1000) waitMillis = 1000;
        pollfd fds[WaitFdLimit];
        poll(fds, nfds_t(MonitorPollFds(fds, WaitFdLimit)), int(waitMillis));
        ++DoorSleeps;
    }
}

void WaitForActivity(int maxMilliseconds) {
    ++DoorSleeps;
    DrawSysopScreen();
    ServeMonitors(true);
    pollfd fds[WaitFdLimit];
    nfds_t count = 0;
    for (int fd : {SerialDescriptor(), SysopKeyboardFd()}) {
        if (fd < 0) continue;
        fds[count].fd = fd;
        fds[count].events = POLLIN;
        fds[count].revents = 0;
        ++count;
    }
    nfds_t ownCount = count;
    count += nfds_t(MonitorPollFds(fds + count, WaitFdLimit - int(count)));
    if (poll(fds, count, maxMilliseconds) <= 0) return;
    for (nfds_t i = 0; i < ownCount; ++i) {
        // A hung-up line or keyboard stays "ready" for ever; sleep out the
        // wait instead, the carrier check acts on the line. (A monitor that
        // has hung up is dropped at the next serve.)
        if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            poll(nullptr, 0, maxMilliseconds);
            return;
        }
    }
}

bool TimeToLookSlowly(LookGate& gate) {
    bool look = gate.Waits != DoorSleeps;
    if (!look && ++gate.Asks >= AsksPerClockRead) {
        gate.Asks = 0;
        look = CoarseNanos() / 1000000 - gate.AtMilliseconds >= LookMilliseconds;
    }
    if (!look) return false;
    gate.AtMilliseconds = CoarseNanos() / 1000000;
    gate.Waits = DoorSleeps;
    gate.Asks = 0;
    return true;
}

void LookAgainSoon(LookGate& gate) { gate.Waits = ~uint64_t(0); }

