// Measures what the name list costs the door as it grows: for lists of
// 10,000, 1,000,000 and 10,000,000 names (or the counts given as arguments)
// and for three callers who are not listed -- one whose first 18 bytes every
// record shares, one who shares only his first letter with them, one who
// shares nothing -- the processor time (user + system, so the door's pauses,
// which sleep, cost nothing) of the access check over a call against a list
// of one name, beside `cat` of the same list, and of the moderator's removal
// of the last record over a call that only reaches the menu and leaves,
// beside `cp` of the list (and `cp` followed by `sync --data` of the copy, as
// the removal makes its new list durable). For the last family of names, an
// add and the first page of the view too; and the door's peak resident
// memory. The references run in the same run, between the door's calls; each
// figure is the least of a few runs (the removal's each from the same list).
// Calls run at the real pace.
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

#include "bench/first_byte.h"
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
Usage RunCommand(const std::vector<std::string>& args) { return Usage{RunProgram(".", args).CpuMs, 0}; }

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

/// A family of names: every record is Prefix followed by its number, and
/// the caller who is checked is not listed.
struct NameFamily {
    const char* What;
    std::string Prefix;
    std::string CallerFirst, CallerLast;
};

const NameFamily Families[] = {
    // "Jonathan Smithfiel" is the caller's first 18 bytes.
    {"shares 18 bytes", "Jonathan Smithfiel", "JONATHAN", "SMITHFIELD"},
    {"shares 1st letter", "Jack Caller ", "JOHN", "SMITH"},
    {"shares nothing", "Caller ", "JOHN", "SMITH"},
};

/// n names Prefix 1 ... Prefix n as list records.
std::string NumberedList(long n, const std::string& prefix) {
    std::string bytes;
    bytes.reserve(size_t(n) * 35);
    for (long i = 1; i <= n; ++i) bytes += ListRecord(prefix + std::to_string(i));
    return bytes;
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

/// A caller who is not listed: the whole list is compared.
Usage CheckCall(CallFixture& dir, const std::string& first, const std::string& last) {
    dir.WriteDorinfo(first, last);
    DoorProcess door = StartDoor(RealPace(dir));
    size_t at = 0;
    if (!ReachLine(door, at, "You weren't on the list ", 60000)) Failed("the admission");
    return FinishDoor(door, PeakResidentKb(door.Pid));
}

/// The least CPU of `runs` checks, with the largest peak memory.
Usage BestCheck(CallFixture& dir, const std::string& first, const std::string& last, int runs) {
    Usage best{1e18, 0};
    for (int i = 0; i < runs; ++i) {
        Usage u = CheckCall(dir, first, last);
        best.CpuMs = std::min(best.CpuMs, u.CpuMs);
        best.PeakKb = std::max(best.PeakKb, u.PeakKb);
    }
    return best;
}

/// The moderator types name at choice 1 or 2, then leaves.
Usage ChangeCall(CallFixture& dir, const std::string& choice, const std::string& name, const std::string& done) {
    dir.WriteDorinfo("JANE", "DOE");
    DoorProcess door = StartDoor(RealPace(dir));
    size_t at = 0;
    if (!ChooseWithName(door, at, choice, name) || !ReachLine(door, at, done, 120000) ||
        !ReachLine(door, at, MenuSelectionBytes, 120000))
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

Usage BestExitOnly(CallFixture& dir, int runs) {
    Usage best{1e18, 0};
    for (int i = 0; i < runs; ++i) {
        Usage u = ExitOnlyCall(dir);
        best.CpuMs = std::min(best.CpuMs, u.CpuMs);
        best.PeakKb = std::max(best.PeakKb, u.PeakKb);
    }
    return best;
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
    Usage Check, Add, View;
};

SmallListCalls MeasureSmallList() {
    SmallListCalls small;
    long long unused = 0;
    CallFixture dir;
    dir.WriteConfig();
    dir.WriteList({"Mary Major"});
    small.Check = BestCheck(dir, "JOHN", "SMITH", 5);
    small.Add = ChangeCall(dir, "1", "jane roe", "Jane Roe has been added to the list.");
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

/// The least CPU of `runs` copies of list by cp, and of cp followed by
/// sync --data of the copy.
void BestCopy(const std::string& list, const std::string& copy, int runs, double& cpMs, double& cpSyncMs) {
    cpMs = cpSyncMs = 1e18;
    for (int i = 0; i < runs; ++i) {
        double cp = RunCommand({"cp", list, copy}).CpuMs;
        double sync = RunCommand({"sync", "--data", copy}).CpuMs;
        cpMs = std::min(cpMs, cp);
        cpSyncMs = std::min(cpSyncMs, cp + sync);
        std::remove(copy.c_str());
    }
}

void MeasureList(long names, const SmallListCalls& small, long& peakKb) {
    const int runs = names >= 5000000 ? 3 : 5;
    for (const NameFamily& family : Families) {
        CallFixture dir;
        dir.WriteConfig();
        const std::string bytes = NumberedList(names, family.Prefix);
        dir.Write("NAMES.LST", bytes);
        const std::string list = dir / "NAMES.LST";
        // The door's calls and the references, one after the other.
        double catMs = BestCommandMs({"cat", list}, runs);
        Usage check = BestCheck(dir, family.CallerFirst, family.CallerLast, runs);
        double cpMs = 0, cpSyncMs = 0;
        BestCopy(list, dir / "COPY.LST", runs, cpMs, cpSyncMs);
        Usage exitOnly = BestExitOnly(dir, runs);
        const std::string last = family.Prefix + std::to_string(names);
        // The removal, as the other figures, is the least of a few runs: each
        // from the same list, as the list's first change (its record made).
        Usage removal{1e18, 0};
        std::string after;
        bool right = true;
        for (int run = 0; run < runs; ++run) {
            if (run > 0) {
                dir.Write("NAMES.LST", bytes);
                std::remove((list + ".db").c_str());
                RunCommand({"sync"});
            }
            Usage u = ChangeCall(dir, "2", last, last + " has been removed for the list.");
            removal.CpuMs = std::min(removal.CpuMs, u.CpuMs);
            removal.PeakKb = std::max(removal.PeakKb, u.PeakKb);
            after = dir.Read("NAMES.LST");
            right = right && after.size() + 35 == bytes.size() && bytes.compare(0, after.size(), after) == 0;
        }
        double catAfterMs = BestCommandMs({"cat", list}, runs);
        catMs = std::min(catMs, catAfterMs);

        double checkMs = check.CpuMs - small.Check.CpuMs;
        double removalMs = removal.CpuMs - exitOnly.CpuMs;
        std::printf("%ld names, %s (%s...):\n", names, family.What, family.Prefix.c_str());
        std::printf("  access check  %8.1f ms of CPU more than 1 name; cat %7.1f ms; %s cat\n", checkMs, catMs,
                    Ratio(checkMs, catMs).c_str());
        std::printf("  removal       %8.1f ms of CPU more than an exit-only call, pauses aside; cp %7.1f ms: %s cp; "
                    "cp + sync --data %7.1f ms: %s%s\n",
                    removalMs, cpMs, Ratio(removalMs, cpMs).c_str(), cpSyncMs, Ratio(removalMs, cpSyncMs).c_str(),
                    right ? "" : " (WRONG LIST LEFT)");
        long peak = std::max({check.PeakKb, removal.PeakKb, exitOnly.PeakKb});
        long changePeak = removal.PeakKb;
        if (&family == &Families[2]) {
            long long viewRead = 0;
            Usage view = ViewCall(dir, viewRead);
            Usage add = ChangeCall(dir, "1", "jane roe", "Jane Roe has been added to the list.");
            long long grown = (long long)dir.Read("NAMES.LST").size() - (long long)after.size();
            std::printf("  add           %8.1f ms of CPU more than 1 name; the list grew by %lld bytes\n",
                        add.CpuMs - small.Add.CpuMs, grown);
            std::printf("  view, page 1  %8.1f ms of CPU more than 19 names; %lld bytes read by the door in all\n",
                        view.CpuMs - small.View.CpuMs, viewRead);
            peak = std::max({peak, view.PeakKb, add.PeakKb});
            changePeak = std::max(changePeak, add.PeakKb);
        }
        // A call that changes the list writes the change into the list's
        // record, which loads SQLite; the check reads the list alone.
        std::printf("  peak RSS      %8ld kB (the check %ld kB, the exit-only call %ld kB, the changes %ld kB)\n", peak,
                    check.PeakKb, exitOnly.PeakKb, changePeak);
        std::fflush(stdout);
        peakKb = std::max(peakKb, peak);
    }
}

}  // namespace

int Main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {10000, 1000000, 10000000};
    SmallListCalls small = MeasureSmallList();
    long smallPeak = std::max({small.Check.PeakKb, small.Add.PeakKb, small.View.PeakKb});
    std::printf("1 name: access check %.1f ms of CPU, peak RSS %ld kB\n", small.Check.CpuMs, smallPeak);
    long peak = 0;
    for (long names : sizes) MeasureList(names, small, peak);
    std::printf("peak RSS of every call: %ld kB\n", peak);
    return 0;
}

}  // namespace varnix

int main(int argc, char** argv) { return varnix::Main(argc, argv); }
