#!/usr/bin/env bash
# Runs each libFuzzer target of fuzz/ for a given time:
#   bash scripts/fuzz.sh [SECONDS-EACH] [BUILD-DIR]
# (60 seconds and build-asan unless given). The targets are built with clang
# into BUILD-DIR/fuzz (configured here with VARNIX_FUZZ and VARNIX_SANITIZE
# when needed). Each run starts from a seed corpus made from examples/ and
# keeps what it learns in BUILD-DIR/fuzz/corpus/<target> (a target without
# seeds below starts from an empty corpus); an input that breaks a target is
# saved in BUILD-DIR/fuzz/crashes/. The targets write their files in a
# scratch directory (in /dev/shm when it is there) that is removed when the
# script ends. Without clang nothing is fuzzed and the script says so.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$top/build-asan}
mkdir -p "$build"
build=$(cd "$build" && pwd)  # the targets run from a scratch directory
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed, so there are no fuzz targets; nothing fuzzed (scripts/setup.sh ci installs it)"
  exit 0
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DVARNIX_SANITIZE=ON -DVARNIX_FUZZ=ON >/dev/null
elif ! grep -q '^VARNIX_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S "$top" -B "$build" -DVARNIX_FUZZ=ON >/dev/null
fi
# The targets are the build's: fuzz/CMakeLists.txt lists them and writes the
# list to BUILD-DIR/fuzz/targets.txt when it configures.
if [ ! -f "$build/fuzz/targets.txt" ]; then
  echo "fuzz: $build has no fuzz targets (is CMAKE_CXX_COMPILER clang++?); nothing fuzzed" >&2
  exit 1
fi
mapfile -t targets < "$build/fuzz/targets.txt"
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# In memory where there is a tmpfs: the list target syncs its files.
scratch_parent=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
work=$(mktemp -d "$scratch_parent/varnix-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Seeds: the example files, each in the form its target reads.
seed() {  # seed TARGET NAME BYTES-FROM-STDIN
  mkdir -p "$build/fuzz/corpus/$1"
  cat > "$build/fuzz/corpus/$1/$2"
}
ex=$top/examples
{ printf '\x00'; cat "$ex/DORINFO1.DEF"; } | seed drop_file_fuzz dorinfo
{ printf '\x00'; cat "$ex/moderator/DORINFO1.DEF"; } | seed drop_file_fuzz dorinfo-moderator
{ printf '\x01'; cat "$ex/DOOR.SYS"; } | seed drop_file_fuzz door-sys
{ printf '\x05'; cat "$ex/CHAIN.TXT"; } | seed drop_file_fuzz chain-txt
{ printf '\x07'; cat "$ex/DOOR32.SYS"; } | seed drop_file_fuzz door32-sys
{ printf '\x08'; cat "$ex/BBSDEV.DRP"; } | seed drop_file_fuzz bbsdev-drp
{ printf 'VARNIX1.CFG /DORINFO1.DEF\x00'; cat "$ex/VARNIX1.CFG"; } | seed config_fuzz varnix1-cfg
{ printf "\\x$(printf %02x "$(wc -c < "$ex/NAMES.LST")")"; cat "$ex/NAMES.LST"; printf '\x00\x05Jane \x03\x01\x02\x03'; } |
  seed name_list_fuzz names-lst
printf 'name\tBob Roe\t2026-12-22T15:04:05+01:00\tJane Doe\tspam\t2027-01-01T00:00:00Z\npattern\tSpam*\t2026-12-22T15:04:05Z\tjane\t\t\n' |
  seed name_notes_fuzz notes
# A record and an import line.
printf '\x01J\x81rgen M\x94ller' | seed name_lines_fuzz record
printf '\x00\\#1 Fan  \r' | seed name_lines_fuzz import-line
# A zone, now (2026-12-26), a moment and a length.
printf '\x00\x69\x4d\x3c\x80\x00\x002027-01-31T18:00' | seed entry_time_fuzz until-local
printf '\x01\x69\x4d\x3c\x80\x00\x009999-12-31T23:59:59-05:00' | seed entry_time_fuzz until-past-9999
printf '\x02\x69\x4d\x3c\x80\x00\x01500000w' | seed entry_time_fuzz for-weeks
printf '\x1bc\x1b[A\x1bOP\x1b[15;2~\x7f\xc3\xa9abc\x1b' | seed key_decoder_fuzz sysop-keys
{ printf '\x18\x00\x40'; printf '\x1b[2J\x1b[1;33;44mVarnix\x1b[0m\r\n\x07\x08\t'; } | seed screen_fuzz ansi-text
# What a telnet client sends first, in reads of 3 and 7 bytes.
printf '\x02\x03\x07\xff\xfd\x01\xff\xfd\x03\xff\xfb\x18\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0Bob\r\n' |
  seed telnet_stream_fuzz client-opening
# A monitor's hello and a key (Alt+C); a listing's hello.
printf 'H\x01\x00\x00\x00AK\x03\x00\x00\x00\x00\x2e\x01' | seed monitor_door_fuzz attach-and-key
printf 'H\x01\x00\x00\x00L' | seed monitor_door_fuzz list
# A door's report and a changes frame of one cell.
printf 'R\x21\x00\x00\x00\x3c\x00\x00\x00\x05\x00\x00\x00\x05node1\x0aJohn Smith\x07refused' |
  seed monitor_client_fuzz report
printf 'C\x0a\x00\x00\x00\x02\x03\x01\x07\x00\x00\x01\x00A\x1f' | seed monitor_client_fuzz changes

# A request path of the web monitor's, then an Origin and a Host.
printf '/0123456789abcdef0123456789abcdef/ws/call/node3\nhttp://127.0.0.1:8037|127.0.0.1:8037' |
  seed web_access_fuzz call-socket

mkdir -p "$build/fuzz/crashes"
failed=()
for target in "${targets[@]}"; do
  echo "fuzz: $target for $seconds s"
  mkdir -p "$build/fuzz/corpus/$target"
  if (cd "$work" && TMPDIR="$work" "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$build/fuzz/crashes/$target-" \
        "$build/fuzz/corpus/$target") >"$work/$target.log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$work/$target.log" | tr '\n' ' '
    echo
  else
    failed+=("$target")
    tail -40 "$work/$target.log"
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: broken: ${failed[*]} (inputs in $build/fuzz/crashes/)"
  exit 1
fi
echo "fuzz: every target ran $seconds s without a fault"
