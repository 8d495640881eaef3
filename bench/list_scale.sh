#!/usr/bin/env bash
# Builds Varnix and prints what the name list costs the door at 1,000 and
# 1,000,000 names (or the counts given): the processor time of the access
# check, a removal, an add and the first page of the view beside cat and cp
# of the same list, and the door's peak memory. Takes about a minute: the
# calls run at the real pace.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
"$top/build/list_scale_bench" "$@"
