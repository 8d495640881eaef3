#!/usr/bin/env bash
# Builds Varnix and runs a demonstration call in this terminal, in local mode
# (no serial line): the sysop's screen is the terminal, the keyboard types for
# the caller. `demo.sh` calls as an ordinary caller whom the example deny list
# admits, `demo.sh refused` as one it refuses (the example exit program then
# runs), `demo.sh moderator` as the moderator, who gets the menu.
# Alt+C chats, Alt+H hangs up, Alt+R returns to the BBS, Alt+- and Alt+=
# take and give a minute; with VARNIX_SHELL=/bin/bash set, Alt+J shells out.
#
# `demo.sh monitor [refused|moderator|caller]` runs the call as a BBS on Linux
# does, on a stdio line without a local screen, in one tmux pane of the
# door's 80 columns (you type there as the caller), and beside it
# varnix-monitor: first its list of the calls, then, after Enter, attached
# to the call, where the sysop's keys work. The call starts once you press
# Enter at the instructions.
#
# Each run says first who calls and what to expect, and ends with a line
# naming the other demonstrations.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" demo

who=${1:-caller}
monitor=no
if [ "$who" = monitor ]; then
  monitor=yes
  who=${2:-refused}
fi
work=$(mktemp -d /tmp/varnix-demo.XXXXXX)
# The call's scratch directory goes when the demonstration ends, however it
# ends (an interrupt included). A monitored call may outlive this script in
# tmux (Ctrl+b d): its files then go when that tmux server ends.
cleanup=yes
trap '[ "$cleanup" = no ] || rm -rf "$work"' EXIT
cp "$top"/examples/VARNIX1.CFG "$top"/examples/NAMES.LST "$work"/
case "$who" in
  moderator) cp "$top"/examples/moderator/DORINFO1.DEF "$work"/ ;;
  refused) cp "$top"/examples/DORINFO1.DEF "$work"/ ;;
  *) cp "$top"/examples/admitted/DORINFO1.DEF "$work"/ ;;
esac
# The exit program that a refused caller is sent to.
cp "$top"/examples/ZEDODEZO.EXE "$work"/

case "$who" in
  moderator) about="Calling as Jane Doe, the moderator that examples/VARNIX1.CFG names: she gets the menu
to add, remove and view the names of the list (examples/NAMES.LST)." ;;
  refused) about="Calling as John Smith, who is on the example deny list (examples/NAMES.LST): the door
refuses him, and after a key the exit program (examples/ZEDODEZO.EXE) takes its place." ;;
  *) about="Calling as Pat Caller, who is not on the example deny list (examples/NAMES.LST): the door
checks the list, admits Pat and returns to the BBS after a few seconds." ;;
esac
# The line that ends every run: the demonstrations not just seen.
others() {
  local ways=() way
  for way in caller refused moderator; do
    [ "$way" = "$who" ] || ways+=("scripts/demo.sh $way")
  done
  if [ "$monitor" = yes ]; then
    echo "Other demonstrations: ${ways[*]}; scripts/demo.sh monitor [refused|moderator|caller]."
  else
    echo "Other demonstrations: ${ways[*]}; scripts/demo.sh monitor (the call on a BBS's line, watched by varnix-monitor)."
  fi
}

cd "$work"
if [ "$monitor" = yes ]; then
  # The BBS's node 1 on port 1, which is the door's standard input and output.
  sed -i 's/^COM0/COM1/' DORINFO1.DEF
  mkdir -m 700 "$work/monitor"
  tmux=(tmux -L varnix-demo -f /dev/null)
  "${tmux[@]}" kill-server 2>/dev/null || true
  # Where tmux keeps the server's socket for -L varnix-demo.
  tmux_socket=${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/varnix-demo
  echo "$about"
  echo
  echo "Left pane: the caller's line. Right pane: varnix-monitor, first its list of the calls, then"
  echo "after Enter there the sysop's screen and keys (it needs 80 x 26, so make the terminal at least"
  echo "162 columns wide). Ctrl+b o switches panes, Ctrl+b d leaves tmux with the call running;"
  echo "'tmux -L varnix-demo kill-server' ends it."
  echo "The call's files are in $work"
  if [ -t 0 ]; then
    read -r -p "Press Enter to start. " _ || true
  fi
  # The call starts here, once the sysop is ready to watch it. Its closing
  # line clears the rest of each line it writes on, over the call's screen.
  "${tmux[@]}" new-session -d -s demo -x 162 -y 27 -c "$work" \
    "VARNIX_COM1=stdio VARNIX_MONITOR=$work/monitor '$top/build/varnix' VARNIX1.CFG /DORINFO1.DEF; code=\$?; echo \$code > exit-code; printf '\\r\\n\\033[K\\r\\n\\033[KVarnix ended with exit code %s. Enter closes this pane.\\033[K\\r\\n' \$code; read -r _"
  "${tmux[@]}" split-window -h -t demo -c "$work" \
    "sleep 1; '$top/build/varnix-monitor' '$work/monitor'; echo; read -r -p 'Enter attaches varnix-monitor to the call on node 1. ' _; '$top/build/varnix-monitor' '$work/monitor' 1; read -r _"
  # The caller's pane keeps the door's 80 columns whatever the terminal's
  # size; the monitor's pane takes the rest.
  "${tmux[@]}" resize-pane -t demo:0.0 -x 80
  for hook in client-attached client-resized; do
    "${tmux[@]}" set-hook -t demo "$hook" "resize-pane -t demo:0.0 -x 80"
  done
  # From here the tmux server owns the call: when it ends (both panes closed,
  # or kill-server), a watcher of its own removes the call's files and the
  # server's socket.
  cleanup=no
  setsid bash -c 'work=$1 socket=$2; shift 2
                  while "$@" has-session -t demo 2>/dev/null; do sleep 1; done
                  rm -rf "$work" "$socket"; rmdir "$(dirname "$socket")" 2>/dev/null || true' \
    watcher "$work" "$tmux_socket" "${tmux[@]}" </dev/null >/dev/null 2>&1 &
  env -u TMUX "${tmux[@]}" attach -t demo || true
  if "${tmux[@]}" has-session -t demo 2>/dev/null; then
    echo "The call goes on in tmux: 'tmux -L varnix-demo attach' goes back to it,"
    echo "'tmux -L varnix-demo kill-server' ends it (its files in $work go with it)."
    others
    exit 0
  fi
  if [ -s "$work/exit-code" ]; then
    echo "Varnix ended with exit code $(cat "$work/exit-code")."
  fi
  others
  exit 0
fi
echo "$about"
echo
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
others
