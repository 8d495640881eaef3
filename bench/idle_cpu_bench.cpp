// Measures the processor time the door spends while it waits for a caller's
// key: a refused caller sits at "Press a key to continue" for a minute (the
// length can be given in seconds as the first argument), and the door's user
// and system time over that minute are read from /proc.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/call_fixture.h"
#include "tests/support/process_usage.h"

namespace {

}  // namespace

int main(int argc, char** argv) {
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
    double before = ProcessCpuSeconds(door.Pid);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double after = ProcessCpuSeconds(door.Pid);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SendToLine(door, "k");
    WaitDoorExit(door);
    double cpu = after - before;
    std::printf("idle wait: %.1f s waited, %.3f s of CPU used by the door (%.3f%% of one core)\n",
                wall, cpu, 100.0 * cpu / wall);
    return 0;
}
