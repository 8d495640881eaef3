#!/usr/bin/env bash
# scripts/skipped_tests.sh on a real ctest run of its own: a googletest-style
# skip and a script's skip (exit status 77) are each named with their
# reason; a run that skips nothing prints nothing.
#   bash tests/install/skipped_tests_test.sh SOURCE-DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(skips NONE)
enable_testing()
add_test(NAME Script.Skips COMMAND sh -c "echo starting; echo 'SKIP: tmux is not installed'; exit 77")
set_tests_properties(Script.Skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Unit.Skips COMMAND sh -c "printf '[ RUN      ] Unit.Skips\nx.cpp:1: Skipped\nroot opens any device\n[  SKIPPED ] Unit.Skips\n'")
set_tests_properties(Unit.Skips PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME Plain.Passes COMMAND sh -c "echo fine")
CMAKE
cmake -S "$work" -B "$work/b" >/dev/null
ctest --test-dir "$work/b" > "$work/summary" 2>&1 || true
out=$(bash "$src/scripts/skipped_tests.sh" "$work/summary" "$work/b/Testing/Temporary/LastTest.log")
fail=0
for want in "Skipped tests (2), each with its reason:" "  Script.Skips: SKIP: tmux is not installed" \
            "  Unit.Skips: root opens any device"; do
  grep -qxF -- "$want" <<<"$out" || { echo "missing: $want"; fail=1; }
done
grep -q "Plain.Passes" <<<"$out" && { echo "a passing test is named"; fail=1; }
ctest --test-dir "$work/b" -R Plain > "$work/summary2" 2>&1
[ -z "$(bash "$src/scripts/skipped_tests.sh" "$work/summary2" "$work/b/Testing/Temporary/LastTest.log")" ] ||
  { echo "a run without skips printed something"; fail=1; }
[ "$fail" -eq 0 ] || { echo "$out"; exit 1; }
echo "skipped tests named with their reasons"
