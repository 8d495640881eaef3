#!/usr/bin/env bash
# Builds Varnix and prints what one ordinary call costs the door (processor
# time and context switches, the median of 7 calls or the number given
# first), beside a C program that writes one byte and beside the same call
# made by a C program that does only the call's work (bench/call_floor.c),
# and the time from exec to its first byte on the line beside the one-byte
# writer (40 starts each, or the number given second).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
echo "on $(nproc) cores"
"$top/build/call_cost_bench" "${1:-7}" "${2:-40}"
