#!/usr/bin/env bash
# Builds Varnix and prints what the record beside a list of 1,000,000 names
# (or the count given), each with a note, and a history of three times as
# many changes costs: the ordinary call and its peak memory beside the same
# list without a record, the moderator's add and removals beside an
# exit-only call, varnix-list import beside sort -u, export --all beside
# cat, history NAME and check NAME --why. Takes a few minutes: the fixture
# is made by varnix-list itself and the calls run at the real pace.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
"$top/build/record_scale_bench" "$@"
