#!/usr/bin/env bash
# Builds Varnix and prints how fast a call echoes a caller who floods the
# sysop's chat, without a monitor, with one that reads and with one that
# never reads (the number of bytes may be given, 200000 by default).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
"$top/build/monitor_flood_bench" "${1:-200000}"
