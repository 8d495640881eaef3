// What a running process has used, read from /proc: for the benchmarks.
#pragma once

#include <sys/types.h>

namespace varnix {

/// The processor time a process has used (utime + stime), in seconds, to
/// the nanosecond where the kernel keeps scheduler statistics.
double ProcessCpuSeconds(pid_t pid);

}  // namespace varnix
