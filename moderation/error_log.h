// The door's single error handler and its log, Varnix.ERR.
#pragma once

#include <string>

/// The section of the door flow now running; the error report names it.
extern int SectionNumber;

/// The short name that the report and the log name: "Varnix".
extern std::string ProgramShortName;

/// The log line for an error, without its CR LF:
/// "Varnix ERROR  53  AT LINE  200  ON 12-21-1992 AT 16:05:09".
std::string ErrorLogLine(int errorNumber, int section);

/// Appends ErrorLogLine with CR LF to Varnix.ERR in the current directory.
/// Throws DoorError when the log cannot be written.
void AppendErrorLog(int errorNumber, int section);

/// Reports the failure to the caller and the local screen, appends the log
/// line, and notes the error with its cause in words (the file and the
/// system's reason) in the activity log. Then, when the caller is known not
/// to be the moderator, the exit program takes the door's place as after a
/// refusal, if one can run; otherwise the door leaves as CallEnd::Failed.
/// Never returns.
[[noreturn]] void HandleDoorError(int errorNumber, const std::string& cause = std::string());
