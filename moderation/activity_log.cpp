#include "moderation/activity_log.h"

#include <new>

#include "console/cp437.h"
#include "os/door_error.h"
#include "os/dos_file.h"

namespace varnix {

const char* const ActivityLogName = "Varnix.LOG";

std::string Rfc3339Stamp(time_t when) {
    tm local{};
    const bool known = localtime_r(&when, &local) != nullptr;
    // An offset of a day or more (TZ=XXX-24:30) or of odd seconds has no
    // RFC 3339 form that reads back as the same moment: such a time is
    // given in UTC.
    if (!known || local.tm_gmtoff <= -86400 || local.tm_gmtoff >= 86400 || local.tm_gmtoff % 60 != 0) {
        tm utc{};
        gmtime_r(&when, &utc);
        char stamp[40];
        strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
        return stamp;
    }
    char stamp[40];
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    char offset[8];
    strftime(offset, sizeof offset, "%z", &local);  // "+0100"
    std::string zone = offset;
    if (zone.size() == 5) zone.insert(3, ":");
    return stamp + zone;
}

std::string ActivityLine(time_t when, const std::string& node, const std::string& event) {
    std::string line = Rfc3339Stamp(when);
    if (!node.empty()) line += " node " + node;
    line += " ";
    for (char c : event) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f)
            line += '?';
        else if (b < 0x80)
            line += c;
        else
            line += Cp437Glyph(b);  // no C1 control (80h-9Fh) reaches the log
    }
    return line;
}

namespace {

/// The activity log, opened by the call's first line and kept for the rest.
AppendingFile& CallLog() {
    static AppendingFile* log = new AppendingFile;  // left to the end of the process, never destroyed before
    return *log;
}

}  // namespace

void LogActivity(const std::string& event) {
    try {
        AppendTextLine(CallLog(), ActivityLogName, ActivityLine(time(nullptr), Progress.Node, event));
    } catch (const DoorError&) {
        // A log that cannot be written must not end a call.
    } catch (const std::bad_alloc&) {
    }
}

std::string CallEndEvent(CallEnd how) {
    switch (how) {
    case CallEnd::Returned: return "call ended: returned to the BBS";
    case CallEnd::TimeLimit: return "call ended: time limit";
    case CallEnd::Inactivity: return "call ended: inactivity";
    case CallEnd::CarrierLost: return "call ended: carrier lost";
    case CallEnd::SysopHangUp: return "call ended: sysop hang-up";
    case CallEnd::Failed: return "call ended: run-time error";
    }
    return "call ended";
}

void LogActivityAt(const std::string& logPath, const std::string& event) {
    AppendTextLine(logPath, ActivityLine(time(nullptr), Progress.Node, event));
}

}  // namespace varnix
