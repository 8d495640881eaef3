// The error log, Varnix.ERR: one line per run-time error, in its fixed form.
#pragma once

#include <string>

#include "moderation/call_progress.h"

namespace varnix {

/// The log line for an error, without its CR LF:
/// "Varnix ERROR  53  AT LINE  200  ON 12-21-1992 AT 16:05:09".
std::string ErrorLogLine(int errorNumber, int section);

/// Appends ErrorLogLine with CR LF to Varnix.ERR in the current directory.
/// Throws DoorError when the log cannot be written.
void AppendErrorLog(int errorNumber, int section);

}  // namespace varnix
