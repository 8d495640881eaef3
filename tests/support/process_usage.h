// What a running process has used, read from /proc: for the benchmarks.
#pragma once

#include <sys/types.h>

/// utime + stime of a process, in seconds.
double ProcessCpuSeconds(pid_t pid);
