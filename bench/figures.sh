#!/usr/bin/env bash
# Builds Varnix and prints, in one run, every figure the benchmarks measure,
# each beside its reference: the ordinary call's processor time and context
# switches and exec to the first byte (call_cost, beside a C program writing
# one byte and the same call made by the least C program), the idle wait at a prompt (idle_cpu, beside cat waiting), the
# key floods (flood_cpu, beside cat reading the same bytes) and the list at
# 10,000, 1,000,000 and 10,000,000 names for callers who share 18 bytes, the
# first letter or nothing with every record (list_scale, beside cat and cp),
# and the record beside 1,000,000 names with a note each (record_scale,
# beside the list without one, sort -u and cat), and SQLite's own floor
# under the record's import and export (record_floor, beside sort -u and
# cat). With VARNIX_PREVIOUS_DOOR
# naming an earlier build's door, the telnet flood runs on both doors in
# turn. Takes about twenty minutes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$top/build/call_cost_bench" 9 40
"$top/build/idle_cpu_bench" 60
"$top/build/flood_cpu_bench" 10 1000000 ${VARNIX_PREVIOUS_DOOR:+"$VARNIX_PREVIOUS_DOOR"}
"$top/build/list_scale_bench" 10000 1000000 10000000
"$top/build/record_scale_bench" 1000000
"$top/build/record_floor_bench" 1000000
# The web monitor's figures need node and chromium (scripts/setup.sh).
if command -v node >/dev/null && command -v chromium >/dev/null; then
  node "$top/bench/web_monitor_figures.js" "$top/build/varnix-monitor" "$top/build/web_call_helper"
fi
echo "load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
