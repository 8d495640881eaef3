#!/usr/bin/env bash
# Builds Varnix and runs the whole test suite, tests side by side.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
ctest --test-dir "$top/build" --output-on-failure -j "$(nproc)" "$@"
