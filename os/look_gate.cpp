// The look gate: a device is looked at after each sleep of the door, and
// while the door is busy at most once in LookMilliseconds.
#include "os/look_gate.h"

#include "os/clock.h"

namespace varnix {

namespace {

/// A busy door looks at a device at most this often, and reads the clock to
/// tell only every AsksPerClockRead asks.
constexpr int64_t LookMilliseconds = 5;
constexpr unsigned AsksPerClockRead = LookGate::AsksPerClockRead;

}  // namespace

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

void CountAsLook(LookGate& gate) {
    gate.AtMilliseconds = CoarseNanos() / 1000000;
    gate.Waits = DoorSleeps;
    gate.Asks = 0;
}

}  // namespace varnix
