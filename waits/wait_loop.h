// The door's one loop of waiting. Every wait of the door (the pauses, the key
// prompts, the list's lock wait, the sysop's chat) sleeps here, in a single
// poll(2): what it waits on is the caller's line, the sysop's keyboard and the
// monitors' socket with its monitors; how long is the caller's next real
// deadline (the end of a pause, the next warning or limit of a prompt); what
// wakes it is a byte from the line or the keyboard, the caller's hang-up
// reported by the kernel, a monitor to serve, an ending signal (whose ending
// runs here: os/ending_signal.h), or that deadline. Nothing here
// wakes on a clock of its own: the door sleeps until something happens.
// Before it sleeps it brings the sysop's screen and the monitors up to date.
#pragma once

#include <cstdint>

namespace varnix {

/// Brings the sysop's screen up to date, then sleeps until
/// UnwrappedTicks() >= tick, waking only to serve the monitors. With
/// watchLine it also returns as soon as the kernel reports that the caller
/// has hung up (the line then counts as hung up: SerialCarrierLost), and
/// looks at a line that cannot report it at least once a second.
void SleepUntilTick(int64_t tick, bool watchLine = false);

/// Gives up the processor until the caller's line, the sysop's keyboard or a
/// monitor has something to read (or a monitor's queue can move on), the
/// line reports a hang-up, or maxMilliseconds have passed (a negative value:
/// no deadline of the caller's). A key of the sysop's that has come in part
/// and a monitor that has not said hello shorten the wait to their own time.
void WaitForActivity(int maxMilliseconds);

/// Milliseconds until UnwrappedTicks() reaches tick, rounded up; 0 when it
/// has.
int64_t MillisecondsUntilTick(int64_t tick);

}  // namespace varnix
