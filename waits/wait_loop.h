// The door's one loop of waiting. Every wait of the door (the pauses, the key
// prompts, the list's lock wait, the sysop's chat) sleeps here, in a single
// poll(2): what it waits on is the caller's line, the sysop's keyboard and the
// monitors' socket with its monitors; how long is the caller's deadline (the
// end of a pause, the next tick a prompt looks again); what wakes it is a
// byte from the line or the keyboard, a monitor to serve, or that deadline.
// Before it sleeps it brings the sysop's screen and the monitors up to date.
#pragma once

#include <cstdint>

/// Brings the sysop's screen up to date, then sleeps until
/// UnwrappedTicks() >= tick, waking only to serve the monitors.
void SleepUntilTick(int64_t tick);

/// Gives up the processor until the caller's line, the sysop's keyboard or a
/// monitor has something to read (or a monitor's queue can move on), or at
/// most maxMilliseconds have passed.
void WaitForActivity(int maxMilliseconds);
