// Measures how fast the door echoes a caller who floods the sysop's chat,
// with no monitor attached, with one that reads everything, and with one
// that never reads: a monitor must not slow the call. Each run sends the
// bytes given as the first argument (200000 by default) and prints the time
// from the first byte to the echo of the last.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/call_fixture.h"
#include "tests/support/raw_monitor.h"

namespace varnix {

namespace {

enum class Watch { None, Reading, Stopped };

/// Seconds to echo count flood bytes; negative when the door did not get there.
double FloodSeconds(Watch watch, size_t count) {
    CallFixture dir;
    dir.WriteRefusedCaller();
    DoorRunOptions options = dir.CallOptions();
    options.FakeTime = "";
    options.LineOnStdio = true;
    options.Env = {{"VARNIX_MONITOR", dir / "MON"}};
    DoorProcess door = StartDoor(options);
    if (!WaitForLine(door, "Press a key to continue\r\n", 20000)) return -1;
    RawMonitor opener, watcher;
    if (!AttachRawMonitor(opener, dir / "MON/node1.sock")) return -1;
    if (watch != Watch::None && !AttachRawMonitor(watcher, dir / "MON/node1.sock")) return -1;
    SendRawKey(opener, 0, ScanC, true);
    if (!WaitForLine(door, ", this is the Sysop.")) return -1;
    CloseMonitorConnection(opener.Connection);
    size_t from = LineOutput(door).size();

    // Words of 8 letters and a blank: the chat wraps them as a caller's text.
    std::string flood;
    while (flood.size() < count) flood += "abcdefgh ";
    flood += "ZZEND";
    auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < flood.size(); at += 4096) {
        SendToLine(door, flood.substr(at, 4096));
        if (watch == Watch::Reading) ReadRawMonitorUntil(watcher, [](const RawMonitor&) { return false; }, 0);
    }
    while (LineOutput(door).find("ZZEND", from) == std::string::npos) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) return -1;
        if (watch == Watch::Reading)
            ReadRawMonitorUntil(watcher, [](const RawMonitor&) { return false; }, 10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SendRawKey(watcher, 27);
    HangUpLine(door);
    WaitDoorExit(door);
    return seconds;
}

}  // namespace

int Main(int argc, char** argv) {
    size_t count = argc > 1 ? size_t(std::atol(argv[1])) : 200000;
    const struct {
        Watch Mode;
        const char* Name;
    } runs[] = {{Watch::None, "no monitor"}, {Watch::Reading, "a monitor that reads"},
                {Watch::Stopped, "a monitor that never reads"}};
    for (const auto& run : runs) {
        double seconds = FloodSeconds(run.Mode, count);
        if (seconds < 0)
            std::printf("chat flood, %s: the door did not echo it all\n", run.Name);
        else
            std::printf("chat flood, %s: %zu bytes echoed in %.2f s (%.0f bytes/s)\n", run.Name, count,
                        seconds, double(count) / seconds);
    }
    return 0;
}

}  // namespace varnix

int main(int argc, char** argv) { return varnix::Main(argc, argv); }
