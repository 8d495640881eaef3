#!/usr/bin/env bash
# Installs what building and testing Varnix needs, from Debian's packages,
# when it is missing. Safe to run again: it installs nothing already there.
set -euo pipefail

# libtelnet speaks the telnet protocol on socket lines (telnet: its tests);
# dpkg-dev builds the Debian package (dpkg-shlibdeps), mandoc checks the
# manual pages, clang with its runtime builds the fuzz targets.
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev faketime libfaketime tmux libtelnet-dev telnet
          dpkg-dev mandoc clang)

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  echo "Installing: ${missing[*]}"
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
}

install_missing "${packages[@]}"
# The door links libtelnet and the zlib it uses into itself for a quicker
# start (see CMakeLists.txt); libtelnet-dev brings the one archive, this the other.
install_missing zlib1g-dev
# libFuzzer and the sanitizer runtimes come with the clang of the same major
# version (libclang-rt-14-dev for clang 14).
clang_major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -1)
if [ -n "$clang_major" ]; then
  install_missing "libclang-rt-$clang_major-dev"
fi
