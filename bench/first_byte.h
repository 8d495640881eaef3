// What the benchmarks share: times from rusage and the monotonic clock, the
// median, a program run to its end with what it used, the peak memory of a
// running one, and the time from exec to a program's first byte on a
// pseudo-terminal line, the figure the door is set beside a C program with.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pty_pair.h"

namespace varnix {

inline double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double NowSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

/// The largest resident set the process has had since it started its
/// program (VmHWM). The rusage figure would count the benchmark's own
/// memory too, which the door shares between fork and exec.
inline long PeakResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        long value = 0;
        if (key == "VmHWM:" && in >> value) return value;
    }
    return -1;
}

/// What one finished program used.
struct Run {
    int Status = -1;
    double WallMs = 0, CpuMs = 0;
    long PeakKb = 0;  ///< ru_maxrss
};

/// Runs args in dir, standard input from inPath (or /dev/null), standard
/// output to outPath (or /dev/null), standard error to /dev/null.
inline Run RunProgram(const std::string& dir, const std::vector<std::string>& args, const std::string& outPath = "",
               const std::string& inPath = "") {
    Run run;
    const double start = NowSeconds();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int in = open(inPath.empty() ? "/dev/null" : inPath.c_str(), O_RDONLY);
        int out = outPath.empty() ? open("/dev/null", O_WRONLY) : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.WallMs = (NowSeconds() - start) * 1000;
    run.CpuMs = (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) * 1000;
    run.PeakKb = usage.ru_maxrss;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

/// Seconds from exec to the first byte on the line of program, run in dir
/// with the line as its standard input and output; negative when none came.
/// With cpuMs the program is left to end by itself and its processor time
/// (user + system, in ms) is put there; otherwise it is killed.
inline double FirstByte(const std::string& dir, const std::vector<std::string>& args, double* cpuMs = nullptr) {
    PtyPair line;
    if (!OpenPtyPair(line)) return -1;
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/tmp", "TERM=xterm-256color",
                                    "TZ=UTC", "VARNIX_COM1=stdio"};
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The child's clock reading just before execve, where the parent sees it.
    void* shared = mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return -1;
    volatile double* execAt = static_cast<volatile double*>(shared);
    *execAt = 0;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int fd = open(line.SlavePath.c_str(), O_RDWR);
        if (fd < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(fd, 0);
        dup2(fd, 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        *execAt = NowSeconds();
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    pollfd ready{line.Master, POLLIN, 0};
    double took = -1;
    if (poll(&ready, 1, 10000) == 1 && (ready.revents & POLLIN)) took = NowSeconds() - *execAt;
    if (cpuMs == nullptr) kill(pid, SIGKILL);
    rusage usage{};
    int status = 0;
    wait4(pid, &status, 0, &usage);
    if (cpuMs != nullptr) *cpuMs = (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) * 1000;
    munmap(shared, sizeof(double));
    return took;
}

}  // namespace varnix
