// Measures the processor time the door spends while it waits for a caller's
// key: a refused caller sits at "Press a key to continue" for a minute (the
// length can be given in seconds as the first argument), and the door's user
// and system time over that minute are read from /proc; beside it, in the
// same minute, cat waiting for bytes on a pseudo-terminal of its own.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/reference_cat.h"
#include "tests/support/call_fixture.h"
#include "tests/support/process_usage.h"

namespace varnix {

int Main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"John Smith"});
    dir.WriteDorinfo("JOHN", "SMITH");
    dir.WriteExitProgram();
    DoorRunOptions options = dir.CallOptions();
    options.FakeTime = "";
    options.SysopTerminal = true;  // the sysop's screen is drawn too, as in a real call
    DoorProcess door = StartDoor(options);
    if (!WaitForLine(door, "Press a key to continue\r\n")) {
        std::fprintf(stderr, "the door did not reach its key wait\n");
        return 1;
    }
    ReferenceCat cat;
    if (!StartReferenceCat(cat)) {
        std::fprintf(stderr, "cat could not be started on a pseudo-terminal\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // cat is in its read
    double before = ProcessCpuSeconds(door.Pid), catBefore = ProcessCpuSeconds(cat.Pid);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double after = ProcessCpuSeconds(door.Pid), catAfter = ProcessCpuSeconds(cat.Pid);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    StopReferenceCat(cat);
    SendToLine(door, "k");
    WaitDoorExit(door);
    double cpu = after - before, catCpu = catAfter - catBefore;
    std::printf("idle wait: %.1f s waited, %.4f s of CPU used by the door (%.4f%% of one core; goal 0.05%%); "
                "cat waiting on a pseudo-terminal meanwhile %.4f s (%.4f%%)\n",
                wall, cpu, 100.0 * cpu / wall, catCpu, 100.0 * catCpu / wall);
    return 0;
}

}  // namespace varnix

int main(int argc, char** argv) { return varnix::Main(argc, argv); }
