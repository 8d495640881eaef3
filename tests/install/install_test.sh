#!/usr/bin/env bash
# Installs the build the two ways a sysop gets Varnix and checks what lands
# where, then runs the installed program:
#   install_test.sh install BUILD_DIR SOURCE_DIR VERSION [HARDENED]
#       cmake --install, once with --prefix and once with DESTDIR
#   install_test.sh package BUILD_DIR SOURCE_DIR VERSION [HARDENED]
#       the Debian package from CPack, unpacked with dpkg-deb -x, and lintian;
#       HARDENED "no" (a sanitizer build) leaves lintian's hardening tags aside
# Everything happens in a scratch directory that is removed however the test
# ends. Exit status 77 is a skip (a tool is missing).
set -euo pipefail
mode=$1 build=$2 source=$3 version=$4 hardened=${5:-yes}
scratch=$(mktemp -d /tmp/varnix-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The files every installation holds, relative to its prefix.
expected=(bin/varnix share/doc/varnix/README.md share/doc/varnix/examples/VARNIX1.CFG
          share/doc/varnix/examples/NAMES.LST share/doc/varnix/examples/ZEDODEZO.EXE
          share/doc/varnix/examples/varnix-socket-door
          share/doc/varnix/copyright share/doc/varnix/changelog.gz share/doc/varnix/examples/varnix.logrotate)
[ -x "$build/varnix-monitor" ] && expected+=(bin/varnix-monitor)
[ -x "$build/varnix-list" ] && expected+=(bin/varnix-list)
# The web monitor's page, xterm.js with it, from the installation alone.
# A build made where npm could not fetch xterm.js (scripts/setup.sh said
# so) has the page without it; under CI=true that is a failure.
if [ -f "$build/web-page/xterm.js" ]; then
  expected+=(share/varnix/web/page.html share/varnix/web/page.js share/varnix/web/page.css
             share/varnix/web/xterm.js share/varnix/web/xterm.css)
elif [ "${CI:-}" = true ]; then
  echo "FAIL: the build has no xterm.js for the web monitor's page (scripts/setup.sh ci)" >&2
  exit 1
else
  echo "note: the build has no xterm.js (npm could not fetch it): the web page's files are not checked" >&2
fi
for page in "$source"/docs/*.1; do
  [ -e "$page" ] && expected+=("share/man/man1/$(basename "$page").gz")
done
for guide in "$source"/docs/*.md; do
  [ -e "$guide" ] && expected+=("share/doc/varnix/$(basename "$guide")")
done

# check_prefix ROOT PREFIX: the installation in ROOT, made for PREFIX (ROOT
# less the DESTDIR or the package's unpacked root).
check_prefix() {
  local root=$1 prefix=$2
  for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || fail "$root/$file is missing"
  done
  [ -x "$root/bin/varnix" ] || fail "$root/bin/varnix is not executable"
  # The README that ships is the sysop's, not the developers' build notes.
  grep -qF "varnix --check" "$root/share/doc/varnix/README.md" || fail "the installed README names no varnix --check"
  ! grep -qF "build/varnix" "$root/share/doc/varnix/README.md" || fail "the installed README is the developers'"
  # A copy of the examples is a door directory whose exit program runs.
  [ -x "$root/share/doc/varnix/examples/ZEDODEZO.EXE" ] || fail "the example exit program is not executable"
  [ -x "$root/share/doc/varnix/examples/varnix-socket-door" ] || fail "the socket launcher is not executable"
  grep -q '^License: Expat' "$root/share/doc/varnix/copyright" || fail "the copyright file names no licence"
  [ "$(gzip -dc "$root/share/doc/varnix/changelog.gz" | sed -n '1s/^varnix (\([^)]*\)).*/\1/p')" = "$version" ] ||
    fail "the changelog's latest entry is not version $version"
  for page in "$source"/docs/*.1; do
    [ -e "$page" ] || continue
    # The page names the programs and the documentation where this
    # installation put them.
    cmp -s <(gzip -dc "$root/share/man/man1/$(basename "$page").gz") \
           <(sed "s|/usr/share/doc/varnix|$prefix/share/doc/varnix|g; s|/usr/bin/varnix|$prefix/bin/varnix|g" "$page") ||
      fail "the installed $(basename "$page") is not docs/ with the paths of $prefix"
    if command -v man >/dev/null; then
      local name warnings
      name=$(basename "$page" .1)
      man -M "$root/share/man" -w "$name" >/dev/null || fail "man does not find $name in $root"
      warnings=$(MANWIDTH=80 man --warnings -M "$root/share/man" "$name" 2>&1 >/dev/null) || true
      [ -z "$warnings" ] || fail "man $name warns: $warnings"
    fi
  done
  local said
  said=$(cd "$scratch" && "$root/bin/varnix" --version) || fail "$root/bin/varnix --version failed"
  [ "$said" = "varnix $version" ] || fail "--version said '$said', not 'varnix $version'"
}

case "$mode" in
  install)
    cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
    check_prefix "$scratch/prefix" "$scratch/prefix"
    zcat "$scratch/prefix/share/man/man1/varnix.1.gz" | grep -q "$scratch/prefix/share/doc/varnix" ||
      fail "the installed varnix(1) does not name $scratch/prefix/share/doc/varnix"
    DESTDIR="$scratch/dest" cmake --install "$build" --prefix /opt/varnix >/dev/null
    check_prefix "$scratch/dest/opt/varnix" /opt/varnix
    ;;
  package)
    for tool in cpack dpkg-deb dpkg-shlibdeps; do
      command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (dpkg-dev)"; exit 77; }
    done
    cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
      { cat "$scratch/cpack.log"; fail "cpack failed"; }
    debs=("$scratch"/package/*.deb)
    [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single .deb was built"
    deb=${debs[0]}
    [ "$(dpkg-deb -f "$deb" Package)" = varnix ] || fail "package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer field"
    dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "dependencies were not computed"
    # The door loads libsqlite3 when a list has a record, so it is not among
    # the door's own libraries: the package depends on it through varnix-list.
    dpkg-deb -f "$deb" Depends | grep -q 'libsqlite3-0' || fail "the package does not depend on libsqlite3-0"
    [ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2 ] || fail "no long description"
    dpkg-deb -x "$deb" "$scratch/root"
    check_prefix "$scratch/root/usr" /usr
    # What a Debian maintainer checks a package with: no error, no warning,
    # and none of the hardening or stripping notes. The package test brings
    # its own lintian (scripts/setup.sh package) where it may install.
    command -v lintian >/dev/null || bash "$source/scripts/setup.sh" package >&2 ||
      echo "could not install lintian (scripts/setup.sh package)" >&2
    command -v lintian >/dev/null || { echo "SKIP: lintian is not installed"; exit 77; }
    lintian -I "$deb" >"$scratch/lintian.log" 2>&1 || true
    faults='^(E|W): |^I: [^ ]+ (hardening-|binary-has-unneeded-section)'
    [ "$hardened" = yes ] || faults='^(E|W): |^I: [^ ]+ binary-has-unneeded-section'
    if grep -E "$faults" "$scratch/lintian.log"; then
      fail "lintian finds fault with the package"
    fi
    grep -E '^[EWI]: ' "$scratch/lintian.log" || true
    ;;
  *) fail "unknown mode $mode" ;;
esac
echo "ok: $mode"
