// The activity log, Varnix.LOG in the door's directory: what the door did,
// one line per event, for the sysop and the moderator, in UTF-8. Every node of a BBS
// appends to the same file, each line in one write, so that lines never
// interleave. A line is the local time in RFC 3339 form with its offset, the
// node when the drop file names one, and the event in words:
//
//   2026-12-22T15:04:05+01:00 node 3 caller John Smith refused by the deny list
//
// Unlike the error log, this log never stops a call: an event that cannot
// be written is passed over.
#pragma once

#include <ctime>
#include <string>

#include "input/leaving.h"
#include "moderation/call_progress.h"

namespace varnix {

/// The file's name, "Varnix.LOG", in the current directory.
extern const char* const ActivityLogName;

/// The local time as RFC 3339 with the offset: "2026-12-22T15:04:05+01:00".
std::string Rfc3339Stamp(time_t when);

/// The log line for event at when, without its CR LF, in UTF-8. The event
/// (which may carry a caller's name as the BBS wrote it) is CP437: its bytes
/// 80h-FFh become their glyphs' UTF-8 ("\x8e" is "Ä"), control bytes and DEL
/// become "?", so that no control character, C1 (U+0080-U+009F) included,
/// ever reaches a terminal that shows the log.
std::string ActivityLine(time_t when, const std::string& node, const std::string& event);

/// Appends the line for event, now, with CR LF; never throws.
void LogActivity(const std::string& event);

/// The event for how a call ended: "call ended: carrier lost".
std::string CallEndEvent(CallEnd how);

/// Appends the line for event, now, with CR LF to the log at logPath (a DOS
/// path: a program beside the door writes the log beside the list). Throws
/// DoorError when it cannot be written, for the program to say so.
void LogActivityAt(const std::string& logPath, const std::string& event);

}  // namespace varnix
