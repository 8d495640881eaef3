#!/usr/bin/env bash
# Builds Varnix and prints the processor time the door uses while a caller
# floods the line at two prompts: 10 seconds each (or the number of seconds
# given first) at 1 MB/s (or the bytes a second given second). A third
# argument, another door's program, floods the telnet line of this door and
# of that one in turn, three times each.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
"$top/build/flood_cpu_bench" "${1:-10}" "${2:-1000000}" ${3:+"$3"}
