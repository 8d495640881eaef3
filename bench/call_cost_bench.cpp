// What one ordinary call costs the door, and how soon it speaks.
//
// The call: a caller whom the deny list admits, on a pseudo-terminal line,
// in real time: 4 s of "please wait" and 2 s of "enjoy the game", then back
// to the BBS. Its processor time (user + system) and its context switches
// (voluntary + involuntary) are the door's own rusage, read with
// getrusage(RUSAGE_CHILDREN) around the call; the median of several calls is
// printed (the number of calls may be given first, 7 unless given), beside
// the median whole run of the C program build/first_byte_writer, run five
// times after each call (the writer's run takes a millisecond or so, and
// one run of it a call moved the reference by more than the goal's margin),
// and beside the same call made by build/call_floor, the least a C program
// can do for it on the line and in the files, in turn with the door's.
//
// The first byte: from exec (the child reads the clock just before its
// execve) to the first byte arriving on the line (a pseudo-terminal as the
// door's standard input and output), the door against
// the C program build/first_byte_writer, which writes one byte and ends, and
// against the floor, whose first byte comes after the drop file is read and
// the line made raw, as the door's does. The three are run in turn, many
// times each (the second argument, 40 unless given), and the medians
// printed with their ratios.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/first_byte.h"
#include "tests/support/call_fixture.h"
#include "tests/support/pty_pair.h"

namespace varnix {

namespace {

/// Whole runs of the C writer after each call, the call's reference.
constexpr int WriterRunsEachCall = 5;

struct CallCost {
    double CpuSeconds = 0;
    long Switches = 0;
    bool Admitted = false;
};

/// The call as the door makes it, or as program (the C floor) makes it.
CallCost OrdinaryCall(const CallFixture& dir, const std::string& program = "") {
    DoorRunOptions options = dir.CallOptions();
    options.FakeTime = "";  // real time: the pauses are slept as in a real call
    options.Program = program;
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    DoorProcess door = StartDoor(options);
    int code = WaitDoorExit(door, 30000);
    getrusage(RUSAGE_CHILDREN, &after);
    CallCost cost;
    cost.CpuSeconds = Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) -
                      Seconds(before.ru_stime);
    cost.Switches = (after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw);
    cost.Admitted = code == 0 && LineOutput(door).find("enjoy the game") != std::string::npos;
    return cost;
}

}  // namespace

int Main(int argc, char** argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 7;
    int starts = argc > 2 ? std::atoi(argv[2]) : 40;
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"John Smith"});
    dir.WriteDorinfo("MARY", "MAJOR");

    const std::string door = VARNIX_BINARY;
    const std::string built = std::string(VARNIX_BINARY).substr(0, std::string(VARNIX_BINARY).rfind('/'));
    const std::string writer = built + "/first_byte_writer", floor = built + "/call_floor";
    std::vector<double> cpu, switches, floorCpu, writerCpu, writerFirstCpu;
    for (int i = 0; i < calls; ++i) {
        // In turn which goes first, so that neither always meets a machine
        // the other has just woken.
        CallCost cost, least;
        if (i % 2 == 0) {
            cost = OrdinaryCall(dir);
            least = OrdinaryCall(dir, floor);
        } else {
            least = OrdinaryCall(dir, floor);
            cost = OrdinaryCall(dir);
        }
        if (!cost.Admitted || !least.Admitted) {
            std::fprintf(stderr, "the call did not admit the caller\n");
            return 1;
        }
        cpu.push_back(cost.CpuSeconds * 1000);
        switches.push_back(double(cost.Switches));
        floorCpu.push_back(least.CpuSeconds * 1000);
        for (int run = 0; run < WriterRunsEachCall; ++run) {
            double ms = 0;
            if (FirstByte(dir.Path, {writer}, &ms) < 0) continue;
            writerCpu.push_back(ms);
            if (run == 0) writerFirstCpu.push_back(ms);
        }
    }
    const double callMedian = Median(cpu), floorMedian = Median(floorCpu), writerRunMedian = Median(writerCpu);
    std::printf("ordinary call (6 s of pauses, admitted, pseudo-terminal line), median of %d: "
                "%.2f ms of CPU (goal 3 ms; fastest %.2f ms), %.0f context switches (goal 25)\n",
                calls, callMedian, *std::min_element(cpu.begin(), cpu.end()), Median(switches));
    std::printf("  the C one-byte writer's whole run, median of %zu: %.2f ms of CPU (fastest %.2f ms; "
                "the first run after each call %.2f ms): the call x%.2f of it (goal x1.6)\n",
                writerCpu.size(), writerRunMedian,
                writerCpu.empty() ? 0.0 : *std::min_element(writerCpu.begin(), writerCpu.end()),
                Median(writerFirstCpu), writerRunMedian > 0 ? callMedian / writerRunMedian : 0.0);
    std::printf("  the same call made by the C floor (bench/call_floor.c), median of %d: %.2f ms of CPU: "
                "x%.2f of the writer; the door's call x%.2f of the floor's\n",
                calls, floorMedian, writerRunMedian > 0 ? floorMedian / writerRunMedian : 0.0,
                floorMedian > 0 ? callMedian / floorMedian : 0.0);

    std::vector<double> doorTimes, writerTimes, floorTimes;
    for (int i = 0; i < starts; ++i) {
        double w = FirstByte(dir.Path, {writer});
        double d = FirstByte(dir.Path, {door, "VARNIX1.CFG", "/DORINFO1.DEF"});
        double f = FirstByte(dir.Path, {floor, "VARNIX1.CFG", "/DORINFO1.DEF"});
        if (w < 0 || d < 0 || f < 0) {
            std::fprintf(stderr, "no first byte came on the line\n");
            return 1;
        }
        writerTimes.push_back(w * 1e6);
        doorTimes.push_back(d * 1e6);
        floorTimes.push_back(f * 1e6);
    }
    double doorMedian = Median(doorTimes), writerMedian = Median(writerTimes), floorFirst = Median(floorTimes);
    std::printf("exec to the first byte on the line, median of %d: door %.0f us, C one-byte writer %.0f us: "
                "x%.2f (goal x1.4); the C floor's %.0f us: x%.2f of the writer\n",
                starts, doorMedian, writerMedian, doorMedian / writerMedian, floorFirst, floorFirst / writerMedian);
    return 0;
}

}  // namespace varnix

int main(int argc, char** argv) { return varnix::Main(argc, argv); }
