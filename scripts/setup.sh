#!/usr/bin/env bash
# Installs what building, testing, packaging and the demonstration of Varnix
# need, from Debian's packages, when it is missing. Safe to run again: it
# installs nothing already there. As root it runs apt-get itself; as another
# user through sudo, and without sudo it names the packages for root to
# install and stops.
set -euo pipefail

# libtelnet speaks the telnet protocol on socket lines (telnet and zlib: its
# tests, which compress a flood); dpkg-dev builds the Debian package
# (dpkg-shlibdeps), file is what CPack's dependency computation looks at the
# programs with, lintian checks the package; mandoc checks the manual pages,
# clang with its runtime builds the fuzz targets.
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev faketime libfaketime tmux libtelnet-dev telnet
          zlib1g-dev dpkg-dev file lintian mandoc clang)

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  local sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "setup: missing Debian packages; as root, run: apt-get install ${missing[*]}" >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

install_missing "${packages[@]}"
# The web monitor (varnix-monitor --web): libwebsockets for its server; node
# and npm bring its page's xterm.js and the browser test's playwright-core
# (npm ci in web/page, from the committed package-lock.json), which drives
# Debian's chromium; the fonts draw the code page's glyphs in the page.
install_missing libwebsockets-dev chromium fonts-dejavu-core
# A node from elsewhere (its own package, with npm in it) is used as it is.
command -v node >/dev/null || install_missing nodejs
command -v npm >/dev/null || install_missing npm
if ! command -v npm >/dev/null; then
  echo "setup: npm is missing; the web monitor's page cannot be built" >&2
  exit 1
fi
# Again only when the lock file has changed since the last install.
page=$(cd "$(dirname "$0")/../web/page" && pwd)
if [ ! -f "$page/node_modules/.package-lock.json" ] || [ "$page/package-lock.json" -nt "$page/node_modules/.package-lock.json" ]; then
  (cd "$page" && npm ci --no-audit --no-fund --loglevel=error)
fi
# The door links libtelnet and the zlib it uses into itself for a quicker
# start (see CMakeLists.txt); libtelnet-dev brings the one archive, this the other.
install_missing zlib1g-dev
# libFuzzer and the sanitizer runtimes come with the clang of the same major
# version (libclang-rt-14-dev for clang 14).
clang_major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -1)
if [ -n "$clang_major" ]; then
  install_missing "libclang-rt-$clang_major-dev"
fi
