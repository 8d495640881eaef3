#!/usr/bin/env bash
# Builds Varnix and prints the web monitor's figures (bench/web_monitor_figures.js):
# a key in the page to its screen, memory and wake-ups with 16 calls and 4
# pages, and a flood on one call. Needs node, chromium and npm ci in web/page.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
node "$top/bench/web_monitor_figures.js" "$top/build/varnix-monitor" "$top/build/web_call_helper"
