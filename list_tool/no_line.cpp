// The pauses of the name list as varnix-list has them. The list's code,
// which the tool shares with the door, pauses watching the caller's carrier
// (input/supervision.h): while another node holds the list's lock, and after
// a removal. The tool serves no caller, so there is no carrier to watch and
// nothing else to serve while it waits: a pause is a sleep to the tick, and
// the tool links neither the door's supervision nor its line.
#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "input/supervision.h"
#include "os/clock.h"

namespace varnix {

void WaitUntilTickWatchingCarrier(int64_t tick) {
    while (UnwrappedTicks() < tick) {
        // Until the first nanosecond at which the tick count reaches tick.
        __int128 due = (__int128(tick) * NanosPerDay + TicksPerDay - 1) / TicksPerDay;
        int64_t now = ElapsedDayNanos();
        int64_t wait = now < due ? int64_t(due - now) : 1000000;
        timespec span{time_t(wait / 1000000000), long(wait % 1000000000)};
        while (nanosleep(&span, &span) != 0 && errno == EINTR) {
        }
        ++DoorSleeps;
    }
}

void PauseWatchingCarrier(int16_t count) {
    WaitUntilTickWatchingCarrier(UnwrappedTicks() + std::abs(int(count)));
}

}  // namespace varnix
