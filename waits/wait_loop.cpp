// The door's waits: one poll(2) on the line, the keyboard, the monitors and
// the ending signals' pipe, bounded by the caller's deadline. A signal noted
// before or during the sleep ends the door here (os/ending_signal.h).
#include "waits/wait_loop.h"

#include <errno.h>
#include <poll.h>

#include "console/keyboard.h"
#include "console/sysop_terminal.h"
#include "line/serial_link.h"
#include "monitor/monitor_server.h"
#include "os/clock.h"
#include "os/ending_signal.h"
#include "os/look_gate.h"

namespace varnix {

namespace {

/// Room for the ending signals' pipe, the line's two sides, the keyboard,
/// the monitor socket and its monitors.
constexpr int WaitFdLimit = 1 + 2 + 1 + 1 + MonitorClientLimit;

/// Puts the ending signals' pipe into fds[0]; gives how many it took.
int EndingPollFd(pollfd* fds) {
    int fd = EndingSignalFd();
    if (fd < 0) return 0;
    fds[0] = pollfd{fd, POLLIN, 0};
    return 1;
}

/// The shorter of two waits in milliseconds, a negative one being none.
int64_t Shorter(int64_t a, int64_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

/// A wait in milliseconds as poll takes it: -1 for none, at most INT_MAX.
int PollMilliseconds(int64_t millis) {
    if (millis < 0) return -1;
    return millis > 0x7fffffff ? 0x7fffffff : int(millis);
}

/// The one sleep of every wait. It is a function of its own, out of line,
/// so that a build with fortified functions (_FORTIFY_SOURCE, as Debian
/// builds its packages) calls poll(2) itself rather than its checking
/// wrapper __poll_chk: the array's size is not known here, and a library
/// that stands in for poll (libfaketime in the tests, which makes the long
/// pauses pass quickly) sees every wait.
[[gnu::noinline]] int SleepInPoll(pollfd* fds, nfds_t count, int milliseconds) {
    return poll(fds, count, milliseconds);
}

}  // namespace

int64_t MillisecondsUntilTick(int64_t tick) {
    int64_t now = ElapsedDayNanos();
    // First nanosecond at which the tick count reaches `tick`.
    __int128 due = (__int128(tick) * NanosPerDay + TicksPerDay - 1) / TicksPerDay;
    if (now >= due) return 0;
    return int64_t((due - now + 999999) / 1000000);
}

void SleepUntilTick(int64_t tick, bool watchLine) {
    DrawSysopScreen();  // what the door has shown stays in view through the pause
    for (;;) {
        EndIfSignalled();
        // The monitors are served through the pause; keys they send wait.
        ServeMonitors(true);
        int64_t waitMillis = MillisecondsUntilTick(tick);
        if (waitMillis <= 0) return;
        pollfd fds[WaitFdLimit];
        int first = EndingPollFd(fds);
        int lineCount = watchLine ? SerialHangupPollFds(fds + first, 2) : 0;
        if (watchLine) waitMillis = Shorter(waitMillis, SerialHangupLookMilliseconds());
        waitMillis = Shorter(waitMillis, MonitorWakeMilliseconds());
        int count = first + lineCount;
        count += MonitorPollFds(fds + count, WaitFdLimit - count);
        int ready = SleepInPoll(fds, nfds_t(count), PollMilliseconds(waitMillis));
        bool interrupted = ready < 0 && errno == EINTR;
        ++DoorSleeps;
        EndIfSignalled();
        if (!watchLine) continue;
        // A signal (SIGHUP marks the line hung up): the caller looks again.
        if (interrupted) return;
        for (int i = first; ready > 0 && i < first + lineCount; ++i) {
            // The kernel's word that the caller has gone: the pause ends now.
            if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) {
                SerialNoteHangup();
                return;
            }
        }
        // A line that cannot report a hang-up is looked at by the caller.
        if (SerialHangupLookMilliseconds() >= 0) return;
    }
}

void WaitForActivity(int maxMilliseconds) {
    ++DoorSleeps;
    EndIfSignalled();
    DrawSysopScreen();
    ServeMonitors(true);
    // Keys that monitors sent have just come in: they are the activity.
    if (LocalKeyQueued()) return;
    pollfd fds[WaitFdLimit];
    nfds_t count = nfds_t(EndingPollFd(fds));
    const int keyboard = SysopKeyboardFd();
    nfds_t keyboardAt = WaitFdLimit;
    for (int fd : {SerialPollDescriptor(), keyboard}) {
        if (fd < 0) continue;
        if (fd == keyboard) keyboardAt = count;
        fds[count].fd = fd;
        fds[count].events = POLLIN;
        fds[count].revents = 0;
        ++count;
    }
    count += nfds_t(MonitorPollFds(fds + count, WaitFdLimit - int(count)));
    int64_t waitMillis = Shorter(maxMilliseconds, LocalKeySettleMilliseconds());
    waitMillis = Shorter(waitMillis, MonitorWakeMilliseconds());
    // A hang-up of the line or the keyboard wakes the poll too; the reads
    // that follow find the end and the carrier check acts on it, after which
    // a line that is gone is no longer polled.
    const int ready = SleepInPoll(fds, count, PollMilliseconds(waitMillis));
    // The poll has looked at the keyboard as it woke: nothing there is what
    // the keyboard's own look would find now.
    if (ready >= 0 && keyboardAt < count && fds[keyboardAt].revents == 0) NoteKeyboardQuietAtWake();
    EndIfSignalled();
}

}  // namespace varnix
