// Measures the processor time the door spends while a caller floods the line:
// the moderator's call, first at the menu's "Your selection: " (a key the menu
// does not offer, over and over), then at "Name to add: " (a name far longer
// than the field), and last on a telnet socket line a flood of telnet
// commands (IAC DO for an option the door refuses, each answered). The caller
// sends at a steady rate (1 MB/s unless the second argument gives another
// number of bytes a second) for the number of seconds given first (10 unless
// given); the door's user and system time come from /proc. After each flood
// the prompt must still answer. Beside each flood, cat reads the same bytes
// from a pseudo-terminal of its own in the same seconds, for reference. With
// a third argument, another door's program (a build of an earlier version),
// the telnet flood is run on this door and on that one in turn, three times
// each, and the medians are printed side by side.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include "bench/reference_cat.h"
#include "tests/support/call_fixture.h"
#include "tests/support/process_usage.h"

namespace varnix {

namespace {

using Clock = std::chrono::steady_clock;

/// The door's resident memory in kB (VmRSS).
long ResidentKilobytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

/// Sends pattern over and over at bytesPerSecond for seconds, in slices of
/// 10 ms, to the door and to cat alike; prints the door's share of one core
/// against what was sent, and cat's.
double Flood(const DoorProcess& door, const char* where, const std::string& pattern, int seconds,
             long bytesPerSecond) {
    std::string slice;
    while (slice.size() + pattern.size() <= size_t(bytesPerSecond / 100)) slice += pattern;
    ReferenceCat cat;
    bool withCat = StartReferenceCat(cat);
    if (withCat) std::this_thread::sleep_for(std::chrono::milliseconds(200));  // cat is in its read
    long sent = 0;
    double before = ProcessCpuSeconds(door.Pid);
    double catBefore = withCat ? ProcessCpuSeconds(cat.Pid) : 0;
    long memoryBefore = ResidentKilobytes(door.Pid);
    auto start = Clock::now();
    for (auto next = start; next < start + std::chrono::seconds(seconds); next += std::chrono::milliseconds(10)) {
        std::this_thread::sleep_until(next);
        SendToLine(door, slice);
        if (withCat) WriteMaster(cat.Line, slice, 1000);
        sent += long(slice.size());
    }
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu = ProcessCpuSeconds(door.Pid) - before;
    double catCpu = withCat ? ProcessCpuSeconds(cat.Pid) - catBefore : 0;
    StopReferenceCat(cat);
    std::printf("flood at %s %.1f s, %.1f MB sent (%.2f MB/s), %.3f s of CPU used by the door "
                "(%.1f%% of one core; goal 3%%), resident memory %ld kB before, %ld kB after; "
                "cat reading the same flood %.3f s (%.1f%%)\n",
                where, wall, double(sent) / 1e6, double(sent) / 1e6 / wall, cpu, 100.0 * cpu / wall,
                memoryBefore, ResidentKilobytes(door.Pid), catCpu, 100.0 * catCpu / wall);
    std::fflush(stdout);
    return 100.0 * cpu / wall;
}

/// The telnet flood on the door that program is (this build's door when
/// empty): its share of one core, negative when it did not answer after.
double TelnetFlood(DoorRunOptions options, const std::string& program, const char* where, int seconds, long rate) {
    options.Program = program;
    options.LineOnSocket = true;
    options.NameTheLine = false;
    options.SysopTerminal = true;
    options.Env = {{"VARNIX_COM1", "fd:5,telnet"}};
    DoorProcess telnet = StartDoor(options);
    if (!WaitForLine(telnet, "Your selection: ", 20000)) {
        std::fprintf(stderr, "the door did not reach its menu on the telnet line\n");
        return -1;
    }
    double share = Flood(telnet, where, "\xff\xfd\x42", seconds, rate);
    SendToLine(telnet, "e");
    int code = WaitDoorExit(telnet, 30000);
    std::printf("the door on the telnet line answered after the flood and ended with exit code %d\n", code);
    return code == 0 ? share : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int Main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    long rate = argc > 2 ? std::atol(argv[2]) : 1000000;
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteDorinfo("JANE", "DOE");
    DoorRunOptions options = dir.CallOptions();
    options.FakeTime = "";
    options.SysopTerminal = true;  // the sysop's screen is drawn too, as in a real call
    DoorProcess door = StartDoor(options);
    const std::string selection = "Your selection: ";
    if (!WaitForLine(door, selection, 20000)) {
        std::fprintf(stderr, "the door did not reach its menu\n");
        return 1;
    }
    Flood(door, "\"Your selection:\"", "z", seconds, rate);
    size_t mark = LineOutput(door).size();
    SendToLine(door, "1");
    if (!WaitForLine(door, "Name to add: ", 30000, mark)) {
        std::fprintf(stderr, "the menu did not answer after the flood\n");
        return 1;
    }
    Flood(door, "\"Name to add:\"", "x", seconds, rate);
    mark = LineOutput(door).size();
    SendToLine(door, "\x1b\r");  // the field emptied, nothing added
    if (!WaitForLine(door, selection, 30000, mark)) {
        std::fprintf(stderr, "the name prompt did not answer after the flood\n");
        return 1;
    }
    SendToLine(door, "e");
    int code = WaitDoorExit(door, 30000);
    std::printf("the door answered both prompts after the floods (every key of the floods taken before "
                "them) and ended with exit code %d\n", code);
    if (code != 0) return 1;

    // The same menu on a raw telnet connection, flooded with commands.
    if (argc <= 3) {
        double share = TelnetFlood(options, "", "\"Your selection:\" on a telnet line, IAC DO 66 each answered,",
                                   seconds, rate);
        return share >= 0 ? 0 : 1;
    }
    // With another door's program given third, the two doors' telnet floods
    // in turn, three each, and their medians.
    std::vector<double> ours, theirs;
    for (int round = 0; round < 3; ++round) {
        ours.push_back(TelnetFlood(options, "", "telnet line (this door), IAC DO 66 each answered,", seconds, rate));
        theirs.push_back(TelnetFlood(options, argv[3], "telnet line (the door given), IAC DO 66 each answered,",
                                     seconds, rate));
    }
    if (*std::min_element(ours.begin(), ours.end()) < 0 || *std::min_element(theirs.begin(), theirs.end()) < 0)
        return 1;
    std::printf("telnet IAC flood, median of 3 in turn: this door %.2f%% of one core, %s %.2f%%\n", Median(ours),
                argv[3], Median(theirs));
    return 0;
}

}  // namespace varnix

int main(int argc, char** argv) { return varnix::Main(argc, argv); }
