// What the record beside a long list costs: a list of 1,000,000 names (or
// the count given), every one with a note, and a history of at least twice
// as many changes, all made by varnix-list itself (import, remove, import
// again) in a scratch directory that goes at the end. Then, each figure
// beside its reference measured in the same run:
//   - an ordinary call (a caller the deny list admits, at the real pace)
//     against the list with its record, less the same call against the same
//     list without one: processor time (user + system) and the door's peak
//     resident memory (VmHWM);
//   - the moderator's menu add, removal of a name in the middle and of the
//     last, less a call that only reaches the menu and leaves: processor
//     time, and the wall time of the change itself, syncs included, from the
//     name's Enter to the line that says it is done (for a removal, with the
//     door's clock run faster and its own 2 s pause taken off);
//   - varnix-list import of as many new names into a fresh list and into
//     the list with its record, in their order and shuffled, beside sort -u
//     of the same text: wall and processor time, and the import's peak
//     resident memory;
//   - varnix-list export --all beside cat of what it wrote;
//   - varnix-list history NAME and check NAME --why: wall time.
// Each line says "goal met" or "NOT met"; the load average is printed at
// the start and at the end.
//   record_scale_bench [names]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/first_byte.h"
#include "tests/support/call_fixture.h"

namespace varnix {

namespace {

/// The pause the menu's removal makes between writing the new list and
/// putting it in place, in ms of real time with the door's clock run a
/// thousand times faster.
constexpr double RemovalPause = 2.0;

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

const char* Verdict(bool met) { return met ? "goal met" : "NOT met"; }

/// The run of the least wall time of `runs`.
Run BestOf(int runs, const std::string& dir, const std::vector<std::string>& args, const std::string& outPath = "") {
    Run best;
    best.WallMs = 1e18;
    for (int i = 0; i < runs; ++i) {
        Run r = RunProgram(dir, args, outPath);
        if (r.WallMs < best.WallMs) best = r;
    }
    return best;
}

Run Tool(const std::string& dir, const std::vector<std::string>& args, const std::string& outPath = "",
         const std::string& inPath = "") {
    std::vector<std::string> all = {VARNIX_LIST_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(dir, all, outPath, inPath);
}

bool ToolOk(const Run& run, const char* what) {
    if (run.Status == 0) return true;
    std::fprintf(stderr, "varnix-list %s failed (status %d)\n", what, run.Status);
    return false;
}

/// Writes names prefix 1 ... prefix n, one a line, to path.
/// prefix 1 to prefix n, a line each: in their order, or shuffled (the
/// same shuffle every run), as names gathered elsewhere come.
void WriteNames(const std::string& path, const std::string& prefix, long n, bool shuffled = false) {
    std::vector<long> numbers(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) numbers[size_t(i)] = i + 1;
    if (shuffled) std::shuffle(numbers.begin(), numbers.end(), std::mt19937(1));
    FILE* file = std::fopen(path.c_str(), "w");
    for (long number : numbers) std::fprintf(file, "%s%ld\n", prefix.c_str(), number);
    std::fclose(file);
}

long long FileBytes(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

/// The door's processor time and peak memory for one call.
struct CallUse {
    double CpuMs = -1, WallMs = 0;
    long PeakKb = -1;
};

CallUse Finish(DoorProcess& door, long peakKb) {
    CallUse use;
    int status = 0;
    rusage usage{};
    if (wait4(door.Pid, &status, 0, &usage) != door.Pid) return use;
    door.Pid = -1;
    use.CpuMs = (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) * 1000;
    use.PeakKb = peakKb;
    return use;
}

DoorRunOptions RealPace(const CallFixture& dir) {
    DoorRunOptions options = dir.CallOptions();
    options.FakeTime = "";
    return options;
}

/// An ordinary call: a caller the deny list admits.
CallUse OrdinaryCall(CallFixture& dir) {
    DoorProcess door = StartDoor(RealPace(dir));
    size_t at = 0;
    if (!ReachLine(door, at, "enjoy the game", 60000)) {
        std::fprintf(stderr, "the caller was not admitted\n");
        return CallUse();
    }
    const long peak = PeakResidentKb(door.Pid);
    return Finish(door, peak);
}

/// The moderator reaches the menu and leaves.
CallUse ExitOnlyCall(CallFixture& dir) {
    dir.WriteDorinfo("JANE", "DOE");
    DoorProcess door = StartDoor(RealPace(dir));
    size_t at = 0;
    if (!ReachLine(door, at, MenuSelectionBytes, 60000)) std::fprintf(stderr, "the menu did not come\n");
    const long peak = PeakResidentKb(door.Pid);
    SendToLine(door, "E");
    return Finish(door, peak);
}

/// ReachLine, looking every 0.1 ms rather than every 10: the time it gives
/// is the change's own, not the test support's pace.
bool ReachLinePrecisely(const DoorProcess& door, size_t& at, const std::string& text, int timeoutMs) {
    const double until = NowSeconds() + timeoutMs / 1000.0;
    for (;;) {
        const size_t found = LineOutput(door).find(text, at);
        if (found != std::string::npos) {
            at = found + text.size();
            return true;
        }
        if (NowSeconds() > until) return false;
        usleep(100);
    }
}

/// The moderator adds (choice 1) or removes (2) name; WallMs is from the
/// name's Enter to the line done.
CallUse ChangeCall(CallFixture& dir, const std::string& choice, const std::string& name, const std::string& done,
                   const std::string& fakeTime = "") {
    dir.WriteDorinfo("JANE", "DOE");
    DoorRunOptions options = RealPace(dir);
    options.FakeTime = fakeTime;
    DoorProcess door = StartDoor(options);
    size_t at = 0;
    if (!ReachLine(door, at, MenuSelectionBytes, 60000)) std::fprintf(stderr, "the menu did not come\n");
    SendToLine(door, choice);
    if (!ReachLine(door, at, InputFieldBytes(), 60000)) std::fprintf(stderr, "the name's field did not come\n");
    const double sent = NowSeconds();
    SendToLine(door, name + "\r");
    const bool reached = ReachLinePrecisely(door, at, done, 120000);
    const double wall = (NowSeconds() - sent) * 1000;
    if (!reached || !ReachLine(door, at, MenuSelectionBytes, 60000))
        std::fprintf(stderr, "the change of %s did not end\n", name.c_str());
    const long peak = PeakResidentKb(door.Pid);
    SendToLine(door, "E");
    CallUse use = Finish(door, peak);
    use.WallMs = wall;
    return use;
}

double MedianCpu(const std::vector<CallUse>& uses) {
    std::vector<double> cpu;
    for (const CallUse& u : uses) cpu.push_back(u.CpuMs);
    return Median(cpu);
}

long MostPeak(const std::vector<CallUse>& uses) {
    long peak = 0;
    for (const CallUse& u : uses) peak = std::max(peak, u.PeakKb);
    return peak;
}

}  // namespace

int Main(int argc, char** argv) {
    const long names = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::printf("record at %ld names: %ld cores; load average %s\n", names, sysconf(_SC_NPROCESSORS_ONLN),
                LoadAverage().c_str());
    std::fflush(stdout);

    // The fixture, made by varnix-list alone: every name imported (a note
    // and a history line each), every one removed in batches (a history line
    // each), every one imported again.
    CallFixture fixture, plain;
    const double building = NowSeconds();
    fixture.WriteConfig();
    const std::string namesText = fixture / "names.txt";
    WriteNames(namesText, "Caller ", names);
    if (!ToolOk(Tool(fixture.Path, {"NAMES.LST", "import", "-q", namesText}), "import")) return 1;
    const long batch = 25000;
    for (long first = 1; first <= names; first += batch) {
        std::vector<std::string> args = {"NAMES.LST", "remove"};
        for (long i = first; i < first + batch && i <= names; ++i) args.push_back("Caller " + std::to_string(i));
        if (!ToolOk(Tool(fixture.Path, args), "remove")) return 1;
    }
    if (!ToolOk(Tool(fixture.Path, {"NAMES.LST", "import", "-q", namesText}), "import")) return 1;
    const long long listBytes = FileBytes(fixture / "NAMES.LST");
    std::printf("fixture: %lld records, a note each, %ld changes in the history, made in %.0f s\n", listBytes / 35,
                3 * names, NowSeconds() - building);
    std::fflush(stdout);

    // The same list without a record beside it.
    plain.WriteConfig();
    if (RunProgram(plain.Path, {"cp", fixture / "NAMES.LST", plain / "NAMES.LST"}).Status != 0) return 1;
    fixture.WriteDorinfo("MARY", "MAJOR");
    plain.WriteDorinfo("MARY", "MAJOR");
    std::vector<CallUse> withRecord, without;
    for (int round = 0; round < 5; ++round) {
        without.push_back(OrdinaryCall(plain));
        withRecord.push_back(OrdinaryCall(fixture));
    }
    const double callMore = MedianCpu(withRecord) - MedianCpu(without);
    std::printf("ordinary call, median of 5: %.2f ms of CPU with the record, %.2f ms without one: +%.2f ms "
                "(goal <= 3 ms): %s\n",
                MedianCpu(withRecord), MedianCpu(without), callMore, Verdict(callMore <= 3.0));
    std::printf("ordinary call's peak RSS: %ld kB with the record, %ld kB without one (goal <= 4096 kB): %s\n",
                MostPeak(withRecord), MostPeak(without), Verdict(MostPeak(withRecord) <= 4096));
    std::fflush(stdout);

    // The moderator's changes, beside a call that only reaches the menu.
    std::vector<CallUse> exits;
    for (int i = 0; i < 3; ++i) exits.push_back(ExitOnlyCall(fixture));
    const double exitMs = MedianCpu(exits);
    const std::string middle = "Caller " + std::to_string(names / 2), last = "Caller " + std::to_string(names);
    // The removal pauses between its new list and its rename, in ticks of
    // the door's clock: its processor time is taken at the real pace, its
    // wall time in a second removal (the next name) with the clock run a
    // thousand times faster, so that the pause takes 2 ms, which is taken off.
    const std::string middleNext = "Caller " + std::to_string(names / 2 + 1),
                      lastBefore = "Caller " + std::to_string(names - 1);
    const char* const Faster = "+0 x1000";
    struct Change {
        const char* What;
        CallUse Use;
        double WallMs;
    };
    const auto removal = [&](const std::string& name, const char* fakeTime) {
        return ChangeCall(fixture, "2", name, name + " has been removed for the list.", fakeTime);
    };
    const CallUse middleCpu = removal(middle, ""), middleWall = removal(middleNext, Faster);
    const CallUse lastCpu = removal(last, ""), lastWall = removal(lastBefore, Faster);
    const CallUse add = ChangeCall(fixture, "1", "jane roe", "Jane Roe has been added to the list.");
    const Change changes[] = {
        {"removal of a name in the middle", middleCpu, middleWall.WallMs - RemovalPause},
        {"removal of the last name", lastCpu, lastWall.WallMs - RemovalPause},
        {"add", add, add.WallMs},
    };
    std::printf("exit-only moderator call, median of 3: %.2f ms of CPU, peak RSS %ld kB\n", exitMs, MostPeak(exits));
    for (const Change& change : changes) {
        const double cpu = change.Use.CpuMs - exitMs;
        std::printf("menu %s: +%.2f ms of CPU over the exit-only call; the change's wall time %.2f ms%s, syncs "
                    "included (goal <= 10 ms, read on the wall time): %s; peak RSS %ld kB\n",
                    change.What, cpu, change.WallMs,
                    &change == &changes[2] ? "" : " (clock x1000, less the removal's pause)",
                    Verdict(change.WallMs <= 10.0), change.Use.PeakKb);
    }
    std::fflush(stdout);

    // The record's readers.
    const std::string asked = "Caller " + std::to_string(names / 3);
    const Run history = BestOf(5, fixture.Path, {VARNIX_LIST_BINARY, "NAMES.LST", "history", asked});
    const Run check = BestOf(5, fixture.Path, {VARNIX_LIST_BINARY, "NAMES.LST", "check", asked, "--why"});
    std::printf("varnix-list history NAME, least of 5: %.2f ms wall, %.2f ms CPU (goal <= 10 ms wall): %s\n",
                history.WallMs, history.CpuMs, Verdict(history.Status == 0 && history.WallMs <= 10.0));
    std::printf("varnix-list check NAME --why, least of 5: %.2f ms wall, %.2f ms CPU (goal <= 10 ms wall): %s\n",
                check.WallMs, check.CpuMs, Verdict(check.Status == 0 && check.WallMs <= 10.0));
    std::fflush(stdout);

    const std::string backup = fixture / "backup.txt";
    if (!ToolOk(Tool(fixture.Path, {"NAMES.LST", "export", "--all"}, backup), "export --all")) return 1;
    const Run exported = BestOf(3, fixture.Path, {VARNIX_LIST_BINARY, "NAMES.LST", "export", "--all"});
    const Run catted = BestOf(3, fixture.Path, {"cat", backup});
    const double exportWall = exported.WallMs / catted.WallMs, exportCpu = exported.CpuMs / catted.CpuMs;
    std::printf("varnix-list export --all, least of 3: %.1f ms wall, %.1f ms CPU, peak RSS %ld kB; cat of its %lld "
                "bytes %.1f ms wall, %.1f ms CPU: x%.2f wall, x%.2f CPU (goal <= x3): %s\n",
                exported.WallMs, exported.CpuMs, exported.PeakKb, FileBytes(backup),
                catted.WallMs, catted.CpuMs, exportWall, exportCpu,
                Verdict(exported.Status == 0 && exportWall <= 3.0 && exportCpu <= 3.0));
    std::fflush(stdout);

    // Imports of as many new names, beside sort -u of the same text: in
    // their order, and shuffled (the hard case: the record's indexes are
    // then written all over).
    for (const bool shuffled : {false, true}) {
        const std::string newText = fixture / (shuffled ? "shuffled.txt" : "new.txt");
        WriteNames(newText, shuffled ? "Arrival " : "Newcomer ", names, shuffled);
        const char* order = shuffled ? "in random order" : "in order";
        const Run sorted = BestOf(3, fixture.Path, {"sort", "-u", newText});
        CallFixture fresh;
        const Run freshImport = Tool(fresh.Path, {"NAMES.LST", "import", "-q", newText});
        const Run intoRecord = Tool(fixture.Path, {"NAMES.LST", "import", "-q", newText});
        std::printf("sort -u of %ld names %s, least of 3: %.1f ms wall, %.1f ms CPU\n", names, order, sorted.WallMs,
                    sorted.CpuMs);
        for (const auto& [what, run] : {std::pair<const char*, Run>{"into a fresh list", freshImport},
                                        std::pair<const char*, Run>{"into the list with its record", intoRecord}}) {
            const double wall = run.WallMs / sorted.WallMs, cpu = run.CpuMs / sorted.CpuMs;
            std::printf("varnix-list import of %ld new names %s %s: %.1f ms wall, %.1f ms CPU: x%.2f wall, x%.2f CPU "
                        "(goal <= x3): %s; peak RSS %ld kB (goal <= 65536 kB): %s\n",
                        names, order, what, run.WallMs, run.CpuMs, wall, cpu,
                        Verdict(run.Status == 0 && wall <= 3.0 && cpu <= 3.0), run.PeakKb,
                        Verdict(run.Status == 0 && run.PeakKb <= 65536));
        }
        std::fflush(stdout);
    }
    std::printf("the benchmark's own peak RSS (a bound on what a program it starts inherits): %ld kB\n",
                PeakResidentKb(getpid()));
    std::printf("load average afterwards %s\n", LoadAverage().c_str());
    return 0;
}

}  // namespace varnix

int main(int argc, char** argv) { return varnix::Main(argc, argv); }
