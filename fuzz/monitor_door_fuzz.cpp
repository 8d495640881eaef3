// The call's side of the monitor protocol on any bytes a monitor could
// send: the door's real socket (monitor_server) takes a connection, its
// bytes in the pieces the door reads them in, and answers. Whatever came,
// the door sends only whole frames of its own kinds, never hands on Alt+J,
// and drops the monitor once it has gone.
#include <limits.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/keyboard.h"
#include "fuzz/fuzz_support.h"
#include "monitor/monitor_protocol.h"
#include "monitor/monitor_server.h"

namespace varnix {

namespace {

constexpr uint8_t AltJScan = 36;

std::string OpenSocketOnce() {
    static std::string path = [] {
        EnterScratchDirectory();
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) == nullptr) std::abort();
        setenv("VARNIX_MONITOR", (std::string(here) + "/mon").c_str(), 1);
        std::string why = OpenMonitorSocket("1", 0, "Fuzz Caller", false);
        FUZZ_EXPECT(why.empty(), "no monitor socket");
        MonitorReport().State = "fuzzing";
        return MonitorSocketPath();
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = OpenSocketOnce();
    int fd = ConnectMonitorSocket(path);
    FUZZ_EXPECT(fd >= 0, "the door's socket takes no connection");
    std::string sent(reinterpret_cast<const char*>(data), size), received;
    size_t at = 0;
    bool gone = false;
    // The door reads at most 4 KB of a monitor at a time: as many serves as
    // that takes, and two more for the answers.
    for (size_t round = 0; round < size / 4096 + 3 && !gone; ++round) {
        if (at < sent.size()) {
            ssize_t count = send(fd, sent.data() + at, sent.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (count > 0) at += size_t(count);
        }
        ServeMonitors(true);
        gone = ReceiveWaiting(fd, received, 1 << 20);
    }
    PcKey key;
    while (LocalKeyWaiting() && TakeLocalKey(key))
        FUZZ_EXPECT(!(key.AltHeld && key.Scan == AltJScan), "Alt+J from a monitor reached the keyboard");
    char type = 0;
    std::string payload;
    FrameTake take;
    while ((take = TakeFrame(received, type, payload)) == FrameTake::Whole) {
        FUZZ_EXPECT(type == ImageFrame || type == ChangesFrame || type == ReportFrame || type == RefusedFrame,
                    "a frame of a kind the door does not send");
        if (type == ImageFrame) FUZZ_EXPECT(payload.size() == ImagePayloadSize, "an image's size");
        if (type == ReportFrame) {
            CallReport report;
            FUZZ_EXPECT(ReadReport(payload, report) && report.State == "fuzzing", "a report the monitor cannot read");
        }
    }
    FUZZ_EXPECT(take == FrameTake::Partial, "the door sent a frame over the limit");
    close(fd);
    ServeMonitors(true);  // the monitor has gone: dropped
    return 0;
}

}  // namespace varnix
