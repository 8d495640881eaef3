/*
 * Drives a monitor connection from the test's own thread: attaching retries until the call's
 * socket answers, and each later read takes the buffered frames, applies them to the screen and
 * then asks the test's predicate whether it has seen enough. HaveImage ties the steps together,
 * since changes and status rows count only while a valid image is held. Two helpers build sockets
 * that refuse or stall a connection.
 */
#include "tests/support/raw_monitor.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>

namespace varnix {

RawMonitor::~RawMonitor() { CloseMonitorConnection(Connection); }

namespace {

void TakeFrames(RawMonitor& monitor) {
    char type = 0;
    std::string payload;
    while (TakeFrame(monitor.Connection.Input, type, payload) == FrameTake::Whole) {
        if (type == ImageFrame) {
            // A failed apply clears HaveImage, so later changes frames are passed over until
            // another image applies.
            monitor.HaveImage = ApplyImage(monitor.Screen, payload);
            ++monitor.Images;
        } else if (type == ChangesFrame && monitor.HaveImage) {
            monitor.HaveImage = ApplyChanges(monitor.Screen, payload);
        } else if (type == ReportFrame) {
            ReadReport(payload, monitor.Report);
        } else if (type == RefusedFrame) {
            monitor.Refusal = payload;
        }
        // The bottom row is compared after each frame, not after each batch, so short-lived texts
        // are kept. Only the last entry is compared: A, B, A gives three entries, A, A gives one.
        if (!monitor.HaveImage) continue;
        std::string row = ScreenRowText(monitor.Screen, ScreenRows - 1);
        if (monitor.StatusRows.empty() || monitor.StatusRows.back() != row) monitor.StatusRows.push_back(row);
    }
}

}  // namespace

bool AttachRawMonitor(RawMonitor& monitor, const std::string& path, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A non-empty answer means the connection failed. The deadline is checked after an attempt, so
    // even a timeout of 0 tries once.
    while (!OpenMonitorConnection(monitor.Connection, path).empty()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return SendMonitorFrame(monitor.Connection, HelloFrame, std::string(1, AttachHello));
}

bool ReadRawMonitorUntil(RawMonitor& monitor, const std::function<bool(const RawMonitor&)>& done,
                         int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        TakeFrames(monitor);
        // Asked before Ended is looked at, so frames that came just before the call closed still
        // count.
        if (done(monitor)) return true;
        if (monitor.Connection.Ended || std::chrono::steady_clock::now() > until) return false;
        WaitForCall(monitor.Connection, 20);
    }
}

bool RawScreenShows(const RawMonitor& monitor, const std::string& text) {
    if (!monitor.HaveImage) return false;
    for (int row = 0; row < ScreenRows; ++row)
        if (ScreenRowText(monitor.Screen, row).find(text) != std::string::npos) return true;
    return false;
}

void SendRawKey(RawMonitor& monitor, uint8_t ascii, uint8_t scan, bool alt) {
    PcKey key;
    key.Ascii = ascii;
    key.Scan = scan;
    key.AltHeld = alt;
    SendMonitorFrame(monitor.Connection, KeyFrame, KeyPayload(key));
}

bool MakeStaleSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bool made = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Closing a bound Unix socket does not remove its file, which is what leaves the stale socket
    // behind. A path that already exists makes bind fail.
    if (fd >= 0) close(fd);
    return made;
}

bool MakeBusySocket(const std::string& path, std::vector<int>& held) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0) return false;
    // Handed over before anything else can fail, so the caller has descriptors to close even after
    // false.
    held.push_back(fd);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 0) != 0) return false;
    for (int i = 0; i < 64; ++i) {
        // Non-blocking, because a blocking connect would hang on the full queue instead of
        // reporting EAGAIN, the one error that proves it full.
        int client = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (client < 0) return false;
        held.push_back(client);
        if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return errno == EAGAIN;
    }
    return false;
}

}  // namespace varnix
