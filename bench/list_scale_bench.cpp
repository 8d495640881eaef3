// Measures what the name list costs the door as it grows: for lists of 1,000
// and 1,000,000 names (or the counts given as arguments), the processor time
// (user + system, so the door's pauses, which sleep, cost nothing) of the
// access check, a removal, an add and the first page of the view, each less
// the same call against a list of a name or two, printed beside what `cat`
// and `cp` of the same list cost in the same run; and the door's peak
// resident memory. Calls run at the real pace, one after the other.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/call_fixture.h"

namespace varnix {

namespace {

/// What one finished process used.
struct Usage {
    double CpuMs = 0;  ///< user + system time
    long PeakKb = 0;   ///< largest resident set of the program it ran
};

Usage UsageOf(const rusage& usage) {
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return Usage{ms(usage.ru_utime) + ms(usage.ru_stime), 0};
}

/// The largest resident set the process has had since it started its
/// program (VmHWM). The rusage figure would count the benchmark's own
/// memory too, which the door shares between fork and exec.
long PeakResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        long value = 0;
        if (key == "VmHWM:" && in >> value) return value;
    }
    return -1;
}

/// Waits for the door to end and gives what it used, with the peak memory
/// read while it was still running (peakKb); the door is reaped here.
Usage FinishDoor(DoorProcess& door, long peakKb) {
    int status = 0;
    rusage usage{};
    if (wait4(door.Pid, &status, 0, &usage) != door.Pid) std::fprintf(stderr, "the door was lost\n");
    door.Pid = -1;
    Usage used = UsageOf(usage);
    used.PeakKb = peakKb;
    return used;
}

/// Runs a command with its output to /dev/null and gives what it used.
Usage RunCommand(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return UsageOf(usage);
}

/// The least CPU of `runs` runs of a command: a baseline without the noise.
double BestCommandMs(const std::vector<std::string>& args, int runs = 5) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) best = std::min(best, RunCommand(args).CpuMs);
    return best;
}

/// Bytes the process has read so far (rchar of /proc/<pid>/io).
long long BytesRead(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

/// n names "Caller 1" ... as list records, ending in lastName.
std::string NumberedList(long n, const std::string& lastName) {
    std::string bytes;
    bytes.reserve(size_t(n + 1) * 35);
    for (long i = 1; i < n; ++i) bytes += ListRecord("Caller " + std::to_string(i));
    return bytes + ListRecord(lastName);
}

DoorRunOptions RealPace(const CallFixture& dir) {
    DoorRunOptions options = dir.CallOptions();
    options.FakeTime = "";
    return options;
}

bool Failed(const char* what) {
    std::fprintf(stderr, "the door did not reach %s\n", what);
    return false;
}

/// An admitted caller: the whole list is compared.
Usage CheckCall(CallFixture& dir) {
    dir.WriteDorinfo("JOHN", "SMITH");
    DoorProcess door = StartDoor(RealPace(dir));
    size_t at = 0;
    if (!ReachLine(door, at, "You weren't on the list ", 30000)) Failed("the admission");
    return FinishDoor(door, PeakResidentKb(door.Pid));
}

/// The moderator types name at choice 1 or 2, then leaves.
Usage ChangeCall(CallFixture& dir, const std::string& choice, const std::string& name, const std::string& done) {
    dir.WriteDorinfo("JANE", "DOE");
    DoorProcess door = StartDoor(RealPace(dir));
    size_t at = 0;
    if (!ChooseWithName(door, at, choice, name) || !ReachLine(door, at, done, 60000) ||
        !ReachLine(door, at, MenuSelectionBytes, 60000))
        Failed("the end of the change");
    long peak = PeakResidentKb(door.Pid);
    SendToLine(door, "E");
    return FinishDoor(door, peak);
}

/// The moderator reaches the menu and leaves at once: what any call costs.
Usage ExitOnlyCall(CallFixture& dir) {
    dir.WriteDorinfo("JANE", "DOE");
    DoorProcess door = StartDoor(RealPace(dir));
    size_t at = 0;
    if (!ReachLine(door, at, MenuSelectionBytes)) Failed("the menu");
    long peak = PeakResidentKb(door.Pid);
    SendToLine(door, "E");
    return FinishDoor(door, peak);
}

/// The moderator views the first page, answers N, and leaves; bytesRead is
/// what the door had read when the page's question came.
Usage ViewCall(CallFixture& dir, long long& bytesRead) {
    dir.WriteDorinfo("JANE", "DOE");
    DoorProcess door = StartDoor(RealPace(dir));
    size_t at = 0;
    if (!ReachLine(door, at, MenuSelectionBytes)) Failed("the menu");
    SendToLine(door, "V");
    if (!ReachLine(door, at, "Continue [Y/n]? ", 30000)) Failed("the first page");
    bytesRead = BytesRead(door.Pid);
    SendToLine(door, "N");
    if (!ReachLine(door, at, MenuSelectionBytes)) Failed("the menu again");
    long peak = PeakResidentKb(door.Pid);
    SendToLine(door, "E");
    return FinishDoor(door, peak);
}

/// Each call against a small list, as the base the long lists are measured from.
struct SmallListCalls {
    Usage Check, Add, Removal, View;
};

SmallListCalls MeasureSmallList() {
    SmallListCalls small;
    long long unused = 0;
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Mary Major"});
    small.Check = CheckCall(dir);
    small.Add = ChangeCall(dir, "1", "jane roe", "Jane Roe has been added to the list.");
    small.Removal = ChangeCall(dir, "2", "jane roe", "Jane Roe has been removed for the list.");
    std::vector<std::string> nineteen;
    for (int i = 1; i <= 19; ++i) nineteen.push_back("Caller " + std::to_string(i));
    dir.WriteList(nineteen);
    small.View = ViewCall(dir, unused);
    return small;
}

std::string Ratio(double cost, double baseline) {
    char text[64];
    if (baseline <= 0.0) return "(no baseline)";
    std::snprintf(text, sizeof text, "%.2f x", std::max(cost, 0.0) / baseline);
    return text;
}

void MeasureList(long names, const SmallListCalls& small) {
    CallFixture dir;
    dir.WriteConfig();
    const std::string bytes = NumberedList(names, "Last Caller");
    dir.Write("NAMES.LST", bytes);
    const std::string list = dir / "NAMES.LST";
    double catMs = BestCommandMs({"cat", list});
    double cpMs = BestCommandMs({"cp", list, dir / "COPY.LST"});
    std::remove((dir / "COPY.LST").c_str());

    Usage exitOnly = ExitOnlyCall(dir);
    Usage check = CheckCall(dir);
    long long viewRead = 0;
    Usage view = ViewCall(dir, viewRead);
    Usage add = ChangeCall(dir, "1", "jane roe", "Jane Roe has been added to the list.");
    long long grown = (long long)dir.Read("NAMES.LST").size() - (long long)bytes.size();
    // The name just added is the last record: the removal copies all the others.
    Usage removal = ChangeCall(dir, "2", "jane roe", "Jane Roe has been removed for the list.");
    bool same = dir.Read("NAMES.LST") == bytes;

    double checkMs = check.CpuMs - small.Check.CpuMs;
    double removalMs = removal.CpuMs - small.Removal.CpuMs;
    double addMs = add.CpuMs - small.Add.CpuMs;
    double viewMs = view.CpuMs - small.View.CpuMs;
    long peak = std::max({check.PeakKb, view.PeakKb, add.PeakKb, removal.PeakKb});
    long smallPeak = std::max({small.Check.PeakKb, small.View.PeakKb, small.Add.PeakKb, small.Removal.PeakKb});
    std::printf("%ld names (%zu bytes):\n", names, bytes.size());
    std::printf("  access check  %8.1f ms of CPU more than 1 name; cat %6.1f ms; %s cat\n", checkMs, catMs,
                Ratio(checkMs, catMs).c_str());
    std::printf("  removal       %8.1f ms of CPU more than 1 name, pauses aside; cp %6.1f ms; %s cp%s\n", removalMs,
                cpMs, Ratio(removalMs, cpMs).c_str(), same ? "" : " (LIST CHANGED)");
    double overExit = removal.CpuMs - exitOnly.CpuMs;
    std::printf("  removal       %8.1f ms of CPU more than an exit-only call; cp %6.1f ms; %s cp\n", overExit, cpMs,
                Ratio(overExit, cpMs).c_str());
    std::printf("  add           %8.1f ms of CPU more than 1 name; the list grew by %lld bytes\n", addMs, grown);
    std::printf("  view, page 1  %8.1f ms of CPU more than 19 names; %lld bytes read by the door in all\n", viewMs,
                viewRead);
    std::printf("  peak RSS      %8ld kB (%ld kB with 1 name)\n", peak, smallPeak);
    std::fflush(stdout);
}

}  // namespace

int Main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {1000, 1000000};
    SmallListCalls small = MeasureSmallList();
    for (long names : sizes) MeasureList(names, small);
    return 0;
}

}  // namespace varnix

int main(int argc, char** argv) { return varnix::Main(argc, argv); }
