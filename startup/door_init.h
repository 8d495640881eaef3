// InitDoor: the seam between start-up and the door layer.
#pragma once

#include <string>

#include "door/door_tables.h"

namespace varnix {

/// Whether a drop file's port text names a port: a decimal number from 0 to
/// 32767 after any blanks («1», « 2», «2A», «0»). «TELNET», «COM65536» and
/// an empty text name none; only a port that says 0 is a local call.
bool PortTextNamesAPort(const std::string& portText);

/// Takes the texts and settings, derives port, ANSI and local mode from the
/// caller record, starts the call clock with its minutes left, opens the
/// line and clears both screens. A port text that names no port, a line
/// that cannot be opened, and a line that turns out to be the sysop's own
/// terminal end the call with the line-open report (error 52 or
/// the open's own, a Varnix.ERR line, status 2).
void InitDoor(const CallerRecord& caller, const DoorTexts& texts, const DoorSettings& settings,
              int handshakeKind);

}  // namespace varnix
