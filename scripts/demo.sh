#!/usr/bin/env bash
# Builds Varnix and runs a demonstration call in this terminal, in local mode
# (no serial line): the sysop's screen is the terminal, the keyboard types for
# the caller. `demo.sh` calls as an ordinary caller whom the example deny list
# admits, `demo.sh refused` as one it refuses (the example exit program then
# runs), `demo.sh moderator` as the moderator, who gets the menu.
# Alt+C chats, Alt+H hangs up, Alt+R returns to the BBS, Alt+- and Alt+=
# take and give a minute; with VARNIX_SHELL=/bin/bash set, Alt+J shells out.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"

who=${1:-caller}
work=$(mktemp -d /tmp/varnix-demo.XXXXXX)
# The call's scratch directory goes when the demonstration ends, however it
# ends (an interrupt included).
trap 'rm -rf "$work"' EXIT
cp "$top"/examples/VARNIX1.CFG "$top"/examples/NAMES.LST "$work"/
case "$who" in
  moderator) cp "$top"/examples/moderator/DORINFO1.DEF "$work"/ ;;
  refused) cp "$top"/examples/DORINFO1.DEF "$work"/ ;;
  *) cp "$top"/examples/admitted/DORINFO1.DEF "$work"/ ;;
esac
# The exit program that a refused caller is sent to.
cp "$top"/examples/ZEDODEZO.EXE "$work"/

cd "$work"
set +e
"$top"/build/varnix VARNIX1.CFG /DORINFO1.DEF
code=$?
set -e
echo
echo "Varnix ended with exit code $code."
if [ -s Varnix.ERR ]; then
  echo "Its error log, Varnix.ERR:"
  cat Varnix.ERR
fi
