// The tick clock for the fuzz targets: time passes only when the door waits,
// and a wait is over the moment it starts, so a removal's two-second pause
// costs nothing and a run is repeatable. It stands in for os/clock.cpp,
// os/look_gate.cpp and waits/wait_loop.cpp, which the fuzz build leaves out.
#include "os/clock.h"
#include "os/look_gate.h"
#include "waits/wait_loop.h"

namespace varnix {

namespace {

// Noon, far from midnight's wrap.
int64_t Ticks = TicksPerDay / 2;

}  // namespace

int64_t UnwrappedTicks() { return Ticks; }

int32_t TickCount() { return int32_t(Ticks % TicksPerDay); }

double TimerSeconds() { return TickCount() / TicksPerSecond; }

void SleepUntilTick(int64_t tick, bool) {
    if (tick > Ticks) Ticks = tick;
}

int64_t MillisecondsUntilTick(int64_t tick) {
    return tick > Ticks ? int64_t((tick - Ticks) * 1000 / TicksPerSecond) + 1 : 0;
}

void WaitForActivity(int maxMilliseconds) { Ticks += maxMilliseconds > 0 ? 1 : 0; }

uint64_t DoorSleeps = 0;

// The door here is never busy for long: it looks at its devices every time.
// The gate's sleep count is kept unequal to the door's, so that the quick
// answer in the header never says no.
bool TimeToLookSlowly(LookGate& gate) {
    gate.Waits = DoorSleeps + 1;
    return true;
}

void LookAgainSoon(LookGate&) {}

void CountAsLook(LookGate&) {}

}  // namespace varnix
