// The door's single error handler: how a run-time error ends a call.
#pragma once

#include <string>

namespace varnix {

/// Reports the failure to the caller and the local screen, appends the log
/// line, and notes the error with its cause in words (the file and the
/// system's reason) in the activity log. Then, when the caller is known not
/// to be the moderator, the exit program takes the door's place as after a
/// refusal, if one can run; otherwise the door leaves as CallEnd::Failed.
/// Never returns.
[[noreturn]] void HandleDoorError(int errorNumber, const std::string& cause = std::string());

}  // namespace varnix
