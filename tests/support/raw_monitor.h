// A monitor the test drives itself, through the monitor's own connection
// code: it attaches to a call's socket, keeps the call's screen as the frames
// build it, records every status row it has seen, and sends sysop keys. It
// reads only when the test asks it to, so it can also stand for a monitor
// that has stopped.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/local_console.h"
#include "monitor/monitor_client.h"
#include "monitor/monitor_protocol.h"

namespace varnix {

struct RawMonitor {
    MonitorConnection Connection;
    TextScreen Screen;
    bool HaveImage = false;
    int Images = 0;                        ///< whole images received
    CallReport Report;
    std::vector<std::string> StatusRows;   ///< row 25 each time it changed
    std::string Refusal;

    RawMonitor() = default;
    RawMonitor(const RawMonitor&) = delete;
    RawMonitor& operator=(const RawMonitor&) = delete;
    ~RawMonitor();
};

/// Connects to the socket at path (waiting up to timeoutMs for it to
/// appear) and says hello as an attaching monitor; false when it cannot.
bool AttachRawMonitor(RawMonitor& monitor, const std::string& path, int timeoutMs = 10000);

/// Reads and applies what has come, for up to timeoutMs, until done says
/// the monitor has seen enough; true when it did.
bool ReadRawMonitorUntil(RawMonitor& monitor, const std::function<bool(const RawMonitor&)>& done,
                         int timeoutMs = 10000);

/// Some row of the screen holds text.
bool RawScreenShows(const RawMonitor& monitor, const std::string& text);

/// Sends a key as the monitor's terminal would have decoded it.
void SendRawKey(RawMonitor& monitor, uint8_t ascii, uint8_t scan = 0, bool alt = false);

/// Leaves a socket file at path that nobody listens on, as a door that was
/// killed leaves its socket; false when it cannot be made.
bool MakeStaleSocket(const std::string& path);

/// A socket listening at path whose queue of connections is full, as a call
/// that takes no monitor in has it: the listening descriptor and the
/// connections that fill its queue go into held (the caller closes them);
/// false when it cannot be made.
bool MakeBusySocket(const std::string& path, std::vector<int>& held);

/// The PC scan codes of the sysop's Alt keys.
constexpr uint8_t ScanC = 46, ScanH = 35, ScanR = 19, ScanJ = 36, ScanMinus = 130, ScanEquals = 131;

}  // namespace varnix
