// What a record beside the list costs a call, and what the door's start
// costs, for one door or several side by side.
//
// Two ordinary calls (a caller whom the deny list admits, on a
// pseudo-terminal line, in real time: 6 s of pauses), one against a list
// without a record, one against a list whose record (NAMES.LST.db, made by
// varnix-list) holds a name's note and a pattern, so that the door loads
// SQLite and reads the record; the processor time (user + system) of each
// is the door's own rusage. Beside them the time from exec to the first
// byte on the line (the median of 9 starts) of the door and of the C
// program build/first_byte_writer. The doors named on the command line
// (build/varnix unless any is) are run in turn, round after round (the
// number of rounds first, 5 unless given), and the medians printed:
//   record_call_bench [rounds] [door...]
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
#include "tests/support/list_tool_run.h"
#include "tests/support/pty_pair.h"

namespace varnix {

namespace {

/// The door's processor time in ms for one ordinary call in dir; negative
/// when the caller was not admitted.
double CallCpuMs(const CallFixture& dir, const std::string& door) {
    DoorRunOptions options = dir.CallOptions();
    options.Program = door;
    options.FakeTime = "";  // real time: the pauses are slept as in a real call
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    DoorProcess process = StartDoor(options);
    int code = WaitDoorExit(process, 30000);
    getrusage(RUSAGE_CHILDREN, &after);
    if (code != 0 || LineOutput(process).find("enjoy the game") == std::string::npos) return -1;
    return (Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) - Seconds(before.ru_stime)) *
           1000;
}

struct DoorFigures {
    std::string Door;
    std::vector<double> PlainCpu, RecordCpu, FirstByte, WriterFirstByte;
};

}  // namespace

int Main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<DoorFigures> doors;
    for (int i = 2; i < argc; ++i) doors.push_back({argv[i], {}, {}, {}, {}});
    if (doors.empty()) doors.push_back({VARNIX_BINARY, {}, {}, {}, {}});
    const std::string writer = std::string(VARNIX_BINARY).substr(0, std::string(VARNIX_BINARY).rfind('/')) +
                               "/first_byte_writer";

    CallFixture plain, recorded;
    for (CallFixture* dir : {&plain, &recorded}) {
        dir->WriteConfig();
        dir->WriteList({"John Smith"});
        dir->WriteDorinfo("MARY", "MAJOR");
    }
    if (RunList(recorded.Path, {"NAMES.LST", "add", "John Smith", "--reason", "spam"}).Status != 0 ||
        RunList(recorded.Path, {"NAMES.LST", "add", "--pattern", "Zed*"}).Status != 0 ||
        !recorded.Exists("NAMES.LST.db")) {
        std::fprintf(stderr, "varnix-list did not make the record\n");
        return 1;
    }
    for (int round = 0; round < rounds; ++round)
        for (DoorFigures& door : doors) {
            const double plainMs = CallCpuMs(plain, door.Door), recordMs = CallCpuMs(recorded, door.Door);
            if (plainMs < 0 || recordMs < 0) {
                std::fprintf(stderr, "%s did not admit the caller\n", door.Door.c_str());
                return 1;
            }
            door.PlainCpu.push_back(plainMs);
            door.RecordCpu.push_back(recordMs);
            for (int start = 0; start < 9; ++start) {
                const double w = 1e6 * FirstByte(plain.Path, {writer});
                const double d = 1e6 * FirstByte(plain.Path, {door.Door, "VARNIX1.CFG", "/DORINFO1.DEF"});
                if (w < 0 || d < 0) {
                    std::fprintf(stderr, "no first byte came on the line\n");
                    return 1;
                }
                door.WriterFirstByte.push_back(w);
                door.FirstByte.push_back(d);
            }
        }
    for (const DoorFigures& door : doors)
        std::printf("%s: ordinary call, median of %d: %.2f ms of CPU without a record, %.2f ms with one "
                    "(+%.2f ms); exec to the first byte, median of %zu: %.0f us (C one-byte writer %.0f us, x%.2f)\n",
                    door.Door.c_str(), rounds, Median(door.PlainCpu), Median(door.RecordCpu),
                    Median(door.RecordCpu) - Median(door.PlainCpu), door.FirstByte.size(), Median(door.FirstByte),
                    Median(door.WriterFirstByte), Median(door.FirstByte) / Median(door.WriterFirstByte));
    return 0;
}

}  // namespace varnix

int main(int argc, char** argv) { return varnix::Main(argc, argv); }
