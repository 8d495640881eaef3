// The door's waits: one poll(2) on the line, the keyboard and the monitors,
// bounded by the caller's deadline.
#include "waits/wait_loop.h"

#include <poll.h>

#include "console/sysop_terminal.h"
#include "line/serial_link.h"
#include "monitor/monitor_server.h"
#include "os/clock.h"
#include "os/look_gate.h"

namespace {

/// Room for the line, the keyboard, the monitor socket and its monitors.
constexpr int WaitFdLimit = 2 + 1 + MonitorClientLimit;

}  // namespace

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

