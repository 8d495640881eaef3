#!/usr/bin/env bash
# Builds Varnix and runs the whole test suite, tests side by side. It ends
# with every test that was skipped, each with the reason it gave.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
set +e
ctest --test-dir "$top/build" --output-on-failure -j "$(nproc)" "$@" | tee "$summary"
status=${PIPESTATUS[0]}
set -e
bash "$top/scripts/skipped_tests.sh" "$summary" "$top/build/Testing/Temporary/LastTest.log"
exit "$status"
