#!/usr/bin/env bash
# Installs what building, testing, packaging and the demonstration of Varnix
# need, from Debian's packages, when it is missing. Safe to run again: it
# installs nothing already there. As root it runs apt-get itself; as another
# user through sudo, and without sudo it names the packages for root to
# install and stops.
#   bash scripts/setup.sh [demo|test|package|ci] [BUILD-DIR]
# With a build directory (scripts/build.sh gives its own), the script keeps a
# stamp there, .setup-stamp, once everything is installed: while dpkg's
# database (/var/lib/dpkg/status) has not changed since and the profile's
# package list is the same, the next run asks dpkg nothing.
set -euo pipefail

# libtelnet speaks the telnet protocol on socket lines (telnet and zlib: its
# tests, which compress a flood; the door links libtelnet's archive and the
# shared zlib); libsqlite3 keeps the record beside each list (notes, history);
# dpkg-dev builds the Debian package (dpkg-shlibdeps), file is
# what CPack's dependency computation looks at the programs with, lintian
# checks the package; mandoc checks the manual pages, clang with its runtime
# builds the fuzz targets.
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev faketime libfaketime tmux libtelnet-dev telnet strace
          zlib1g-dev libsqlite3-dev dpkg-dev file lintian mandoc clang libwebsockets-dev chromium fonts-dejavu-core)
dpkg_status=/var/lib/dpkg/status

# --- profile: what one command needs (scripts/setup.sh [demo|test|package|ci]) ---
# demo: the door, the monitor and the demonstration; test: and the test
# suite; package: the package test's lintian (and what it builds with);
# ci (the default): everything above and clang for the sanitizer build and
# the fuzz targets.
profile=${1:-ci}
case "$profile" in
  demo) packages=(g++ cmake ninja-build pkg-config libtelnet-dev zlib1g-dev libsqlite3-dev libwebsockets-dev tmux) ;;
  test) packages=(g++ cmake ninja-build pkg-config libtelnet-dev zlib1g-dev libsqlite3-dev libwebsockets-dev tmux libgtest-dev
                  libgmock-dev faketime libfaketime telnet strace dpkg-dev file mandoc chromium fonts-dejavu-core) ;;
  package) packages=(dpkg-dev file lintian) ;;
  ci) ;;
  *) echo "setup: unknown profile '$profile': demo, test, package or ci" >&2; exit 2 ;;
esac
# --- end of profile ---

stamp=
packages_there=
if [ -n "${2:-}" ]; then
  stamp=$2/.setup-stamp
  # Builtins only: the test compares the two files' modification times.
  if [ -f "$stamp" ] && [ -f "$dpkg_status" ] && ! [ "$dpkg_status" -nt "$stamp" ]; then
    read -r stamped < "$stamp" || true
    [ "${stamped:-}" != "$profile: ${packages[*]}" ] || packages_there=yes
  fi
fi

install_missing() {
  local missing=() p name status
  # One question to dpkg for every package: a line for each one it knows.
  local -A installed=()
  while read -r name status; do
    [ "$status" != "install ok installed" ] || installed[$name]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true)
  for p in "$@"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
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

# Debian's packages, unless the stamp says they are all there.
if [ -z "$packages_there" ]; then
  install_missing "${packages[@]}"
  # libFuzzer and the sanitizer runtimes come with the clang of the same major
  # version (libclang-rt-14-dev for clang 14): for ci alone.
  if [ "$profile" = ci ]; then
    clang_major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -1)
    if [ -n "$clang_major" ]; then
      install_missing "libclang-rt-$clang_major-dev"
    fi
  fi

  if [ -n "$stamp" ]; then
    mkdir -p "$(dirname "$stamp")"
    printf '%s\n' "$profile: ${packages[*]}" > "$stamp"
  fi
fi

# The web monitor's page and its browser test (test and ci): node and npm
# bring the page's xterm.js and the test's playwright-core (npm ci in
# web/page, from the committed package-lock.json), which drives Debian's
# chromium; the fonts draw the code page's glyphs in the page. A node from
# elsewhere (its own package, with npm in it) is used as it is.
case "$profile" in
  test|ci)
    command -v node >/dev/null || install_missing nodejs
    command -v npm >/dev/null || install_missing npm
    if ! command -v npm >/dev/null; then
      echo "setup: npm is missing; the web monitor's page cannot be built" >&2
      exit 1
    fi
    # Again only when the lock file has changed since the last install.
    page=$(cd "$(dirname "$0")/../web/page" && pwd)
    if [ ! -f "$page/node_modules/.package-lock.json" ] ||
       [ "$page/package-lock.json" -nt "$page/node_modules/.package-lock.json" ]; then
      if ! (cd "$page" && npm ci --no-audit --no-fund --loglevel=error); then
        # Without them the door, the monitor and the rest of the suite are
        # whole: the web monitor says its page is missing, and its browser
        # test is skipped with that reason (under CI=true it fails).
        echo "setup: npm could not fetch the web page's packages (xterm.js, playwright-core); the web monitor's page and its browser test are left out" >&2
        [ "$profile" != ci ] || exit 1
      fi
    fi
    ;;
esac
