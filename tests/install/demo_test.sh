#!/usr/bin/env bash
# `scripts/demo.sh monitor` as a newcomer runs it, on a terminal of its own
# (a tmux pane): the instructions say who calls and wait for Enter, and the
# call starts only then; the caller's pane has the door's 80 columns; the
# monitor's list of the calls stays until Enter attaches it; Ctrl+b d leaves
# tmux with the call running and its files in place, and names the other
# demonstrations; the call's pane reports the door's real exit code on a
# line of its own; once tmux ends, the call's files and tmux's socket are
# gone. Then the admitted demonstration in local mode, which says who
# calls and ends with the other demonstrations.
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
"${outer[@]}" capture-pane -p -t t | grep -qF "Calling as John Smith, who is on the example deny list" ||
  fail "the instructions do not say who calls"
! "${inner[@]}" has-session -t demo 2>/dev/null || fail "the call started before Enter"
work=$(work_named)
[ -d "$work" ] || fail "no scratch directory named: '$work'"
"${outer[@]}" send-keys -t t Enter
until_true "the monitor's list did not wait for Enter" shows x demo:0.1 "Enter attaches varnix-monitor" "${inner[@]}"
"${inner[@]}" capture-pane -p -t demo:0.1 | grep -q "^node1 " || fail "the monitor's list shows no node1"
width=$("${inner[@]}" display -p -t demo:0.0 '#{pane_width}')
[ "$width" = 80 ] || fail "the caller's pane is $width columns, not the door's 80"
"${inner[@]}" send-keys -t demo:0.1 Enter
until_true "the monitor did not attach" shows x demo:0.1 "time left" "${inner[@]}"

# Ctrl+b d: the script ends, the call and its files stay.
"${outer[@]}" send-keys -t t C-b d
until_true "demo.sh did not end after Ctrl+b d" test -s "$scratch/demo-exit"
[ "$(cat "$scratch/demo-exit")" = 0 ] || fail "demo.sh ended with $(cat "$scratch/demo-exit")"
"${outer[@]}" capture-pane -p -t t | grep -qF "The call goes on in tmux" || fail "no word that the call goes on"
"${outer[@]}" capture-pane -p -t t | grep -qF "Other demonstrations: scripts/demo.sh caller scripts/demo.sh moderator" ||
  fail "no line naming the other demonstrations"
for file in ZEDODEZO.EXE monitor/node1.sock; do
  [ -e "$work/$file" ] || fail "$file went from under the live call"
done

# The refused caller presses a key: the exit program runs and ends with 2.
"${inner[@]}" send-keys -t demo:0.0 k
until_true "the call's pane did not give the exit code" shows x demo:0.0 "Varnix ended with exit code 2." "${inner[@]}"
# On a line of its own: nothing of the call's screen after it.
"${inner[@]}" capture-pane -p -t demo:0.0 | grep -qx "Varnix ended with exit code 2. Enter closes this pane. *" ||
  fail "the exit line is written over old text: $("${inner[@]}" capture-pane -p -t demo:0.0 | grep 'Varnix ended')"
until_true "the monitor did not see the call end" shows x demo:0.1 "The call has ended." "${inner[@]}"
"${inner[@]}" send-keys -t demo:0.1 Enter
"${inner[@]}" send-keys -t demo:0.0 Enter
gone() { ! "${inner[@]}" has-session -t demo 2>/dev/null && [ ! -e "$work" ] &&
         [ ! -e "$TMUX_TMPDIR/tmux-$(id -u)/varnix-demo" ]; }
until_true "the call's files or tmux's socket were left once tmux ended" gone
echo "ok: demo.sh monitor"

# The admitted caller in local mode: said first, the other ways named last.
"${outer[@]}" new-window -t t -n local "bash '$scratch/tree/scripts/demo.sh'; sleep 600"
until_true "the admitted demonstration did not end with the other ways" \
  shows x t:local "Other demonstrations: scripts/demo.sh refused scripts/demo.sh moderator; scripts/demo.sh monitor" "${outer[@]}"
"${outer[@]}" capture-pane -p -t t:local -S -100 | grep -qF "Calling as Pat Caller" ||
  fail "the admitted demonstration does not say who calls"
"${outer[@]}" capture-pane -p -t t:local | grep -qF "Varnix ended with exit code 0." || fail "the admitted call did not end with 0"
echo "ok: demo.sh"
