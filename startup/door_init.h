// InitDoor: the seam between start-up and the door layer.
#pragma once

#include "door/door_tables.h"

/// Copies the tables, derives port, ANSI and local mode, starts the call
/// clock, opens the line and clears both screens.
void InitDoor(const DoorMessages& messages, const DoorSettings& settings, int handshakeKind,
              int interruptLine);
