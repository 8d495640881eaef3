#!/usr/bin/env bash
# `scripts/demo.sh monitor` as a newcomer runs it, on a terminal of its own
# (a tmux pane): the instructions wait for Enter; Ctrl+b d leaves tmux with
# the call running and its files in place; the call's pane reports the door's
# real exit code; once tmux ends, the call's files and tmux's socket are gone.
#   demo_test.sh BUILD_DIR SOURCE_DIR
# The demonstration runs from a scratch copy of scripts/demo.sh beside the
# build (a build.sh there that does nothing), with tmux's sockets in the
# scratch directory, so that no demonstration of the developer's is touched.
# Exit status 77 is a skip (tmux is missing).
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }
scratch=$(mktemp -d /tmp/varnix-demo-test.XXXXXX)
export TMUX_TMPDIR=$scratch/tmux
unset TMUX
outer=(tmux -L outer -f /dev/null)
inner=(tmux -L varnix-demo)
work=
# The call's scratch directory, as the instructions name it.
work_named() { "${outer[@]}" capture-pane -p -t t 2>/dev/null | sed -n 's/^The call.s files are in //p'; }
cleanup() {
  [ -n "$work" ] || work=$(work_named || true)
  "${inner[@]}" kill-server 2>/dev/null || true
  "${outer[@]}" kill-server 2>/dev/null || true
  [ -z "$work" ] || rm -rf "$work"
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$TMUX_TMPDIR" "$scratch/tree/scripts"
cp "$source/scripts/demo.sh" "$scratch/tree/scripts/"
echo 'exit 0' >"$scratch/tree/scripts/build.sh"
ln -s "$source/examples" "$scratch/tree/examples"
ln -s "$build" "$scratch/tree/build"

# until_true WHAT COMMAND...: polls COMMAND for up to 20 s; fails with WHAT.
until_true() {
  local what=$1; shift
  for _ in $(seq 200); do "$@" && return 0; sleep 0.1; done
  "${outer[@]}" capture-pane -p -t t >&2 || true  # what the newcomer's terminal shows
  fail "$what"
}
pane_has() { "${@:2}" capture-pane -p -t "$1" 2>/dev/null | grep -qF -- "$PANE_TEXT"; }
shows() { PANE_TEXT=$3; pane_has "$2" "${@:4}"; }

"${outer[@]}" new-session -d -s t -x 170 -y 40 \
  "bash '$scratch/tree/scripts/demo.sh' monitor; echo \$? > '$scratch/demo-exit'; sleep 600"
until_true "the instructions did not wait for Enter" shows x t "Press Enter to start." "${outer[@]}"
"${inner[@]}" has-session -t demo 2>/dev/null || fail "the call did not start"
work=$(work_named)
[ -d "$work" ] || fail "no scratch directory named: '$work'"
"${outer[@]}" send-keys -t t Enter
until_true "the monitor did not attach" shows x demo:0.1 "time left" "${inner[@]}"

# Ctrl+b d: the script ends, the call and its files stay.
"${outer[@]}" send-keys -t t C-b d
until_true "demo.sh did not end after Ctrl+b d" test -s "$scratch/demo-exit"
[ "$(cat "$scratch/demo-exit")" = 0 ] || fail "demo.sh ended with $(cat "$scratch/demo-exit")"
"${outer[@]}" capture-pane -p -t t | grep -qF "The call goes on in tmux" || fail "no word that the call goes on"
for file in ZEDODEZO.EXE monitor/node1.sock; do
  [ -e "$work/$file" ] || fail "$file went from under the live call"
done

# The refused caller presses a key: the exit program runs and ends with 2.
"${inner[@]}" send-keys -t demo:0.0 k
until_true "the call's pane did not give the exit code" shows x demo:0.0 "Varnix ended with exit code 2." "${inner[@]}"
until_true "the monitor did not see the call end" shows x demo:0.1 "The call has ended." "${inner[@]}"
"${inner[@]}" send-keys -t demo:0.1 Enter
"${inner[@]}" send-keys -t demo:0.0 Enter
gone() { ! "${inner[@]}" has-session -t demo 2>/dev/null && [ ! -e "$work" ] &&
         [ ! -e "$TMUX_TMPDIR/tmux-$(id -u)/varnix-demo" ]; }
until_true "the call's files or tmux's socket were left once tmux ended" gone
echo "ok: demo.sh monitor"
