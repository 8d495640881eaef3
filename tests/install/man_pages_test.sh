#!/usr/bin/env bash
# Every manual page in docs/ renders without a warning: mandoc's lint and
# groff's warnings must both be silent.
#   man_pages_test.sh SOURCE_DIR
# Exit status 77 is a skip (neither mandoc nor groff is installed).
set -euo pipefail
source=$1
pages=("$source"/docs/*.1)
[ -e "${pages[0]}" ] || { echo "FAIL: no manual page in $source/docs" >&2; exit 1; }
checked=0 failed=0
for page in "${pages[@]}"; do
  if command -v mandoc >/dev/null; then
    checked=1
    if ! out=$(mandoc -Tlint -Wwarning "$page" 2>&1) || [ -n "$out" ]; then
      echo "mandoc -Tlint $(basename "$page"):"; echo "$out"; failed=1
    fi
  fi
  if command -v groff >/dev/null; then
    checked=1
    out=$(groff -man -ww -z "$page" 2>&1 || true)
    if [ -n "$out" ]; then echo "groff -ww $(basename "$page"):"; echo "$out"; failed=1; fi
  fi
done
[ "$checked" -eq 1 ] || { echo "SKIP: neither mandoc nor groff is installed"; exit 77; }
[ "$failed" -eq 0 ] || exit 1
echo "ok: ${#pages[@]} page(s) render without warnings"
