#!/usr/bin/env bash
# Builds Varnix and prints the processor time the door uses while it waits
# 60 seconds (or the number of seconds given) for a caller's key.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
"$top/build/idle_cpu_bench" "${1:-60}"
