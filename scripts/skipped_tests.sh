#!/usr/bin/env bash
# The skipped tests of a ctest run and why each was skipped:
#   bash scripts/skipped_tests.sh CTEST-OUTPUT LAST-TEST-LOG
# CTEST-OUTPUT is what ctest printed (its "(Skipped)" lines name the tests),
# LAST-TEST-LOG its Testing/Temporary/LastTest.log, which holds each test's
# output: a googletest skip's reason is the line after "Skipped", a script's
# (exit status 77) its last line of output. Prints nothing when none was
# skipped.
set -euo pipefail
summary=$1
log=$2
mapfile -t skipped < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$summary")
[ "${#skipped[@]}" -gt 0 ] || exit 0
echo
echo "Skipped tests (${#skipped[@]}), each with its reason:"
for name in "${skipped[@]}"; do
  reason=$(awk -v name="$name" '
    $0 ~ /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); current = ($0 == name); inout = 0; next }
    !current { next }
    /^Output:$/ { inout = 1; getline; next }
    /^<end of output>$/ { inout = 0; current = 0; next }
    inout && skipnext { print; skipnext = 0; found = 1; exit }
    inout && / Skipped$/ { skipnext = 1; next }
    inout && NF { last = $0 }
    END { if (!found && last != "") print last }
  ' "$log" 2>/dev/null || true)
  echo "  $name: ${reason:-(no reason given)}"
done
