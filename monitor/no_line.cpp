// The caller's line as the monitor has it: none. The sysop's terminal
// (console/sysop_terminal.cpp), which the monitor shares with the door, asks
// its ending signals' handler about the caller's line; in the monitor there
// is never one open, so the answers are those of a door before its line
// opens, and the monitor links neither the line nor libtelnet.
#include "line/serial_link.h"

namespace varnix {

int SerialDescriptor() { return -1; }

void SerialNoteHangup() {}

void SerialRestoreFromSignal() {}

}  // namespace varnix
