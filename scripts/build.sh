#!/usr/bin/env bash
# Configures and builds Varnix into build/ (the door is build/varnix):
#   bash scripts/build.sh [demo|test]
# demo installs (scripts/setup.sh demo) and builds what the door needs: the
# door, the monitor and the list tool, without the tests when build/ is new.
# test (the default) installs what the tests need too and builds everything,
# the tests included.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
profile=${1:-test}
bash "$top/scripts/setup.sh" "$profile" "$top/build"
if [ "$profile" = demo ]; then
  # A build/ made before keeps its own settings (its tests too).
  [ -f "$top/build/CMakeCache.txt" ] ||
    cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$top/build" -j "$(nproc)" --target varnix varnix-monitor varnix-list
else
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
  cmake --build "$top/build" -j "$(nproc)"
fi
