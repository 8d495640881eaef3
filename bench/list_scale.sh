#!/usr/bin/env bash
# Builds Varnix and prints what the name list costs the door at 10,000,
# 1,000,000 and 10,000,000 names (or the counts given), for callers who share
# their first 18 bytes, their first letter or nothing with every record: the
# processor time of the access check and of the removal of the last record
# beside cat and cp of the same list, an add and the first page of the view,
# and the door's peak memory. Takes about ten minutes: the calls run at the
# real pace.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
"$top/build/list_scale_bench" "$@"
