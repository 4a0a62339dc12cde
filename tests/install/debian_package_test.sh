#!/usr/bin/env bash
# Makes the Debian package with CPack and lists it: the plug-in with its
# soname link, the header, talvik.pc and both programs are in it, under
# /usr, and its dependencies name the ODBC driver manager.
#
#   debian_package_test.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/talvik-deb-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() { echo "debian package test: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb=$(find "$tmp" -maxdepth 1 -name 'talvik_*.deb' -print -quit)
[[ -n "$deb" ]] || { cat "$tmp/cpack.log"; fail "no package made"; }
contents=$(dpkg-deb -c "$deb")
echo "$contents"
for f in ./usr/lib/libtalvik.so.0.1.0 ./usr/lib/libtalvik.so.0 ./usr/include/talvik/host_api.h \
  ./usr/lib/pkgconfig/talvik.pc ./usr/bin/talvik-host ./usr/bin/talvik-password; do
  grep -qE " $f( -> .*)?\$" <<<"$contents" || fail "$f is not in $deb"
done
grep -qE " ./usr/lib/libtalvik.so.0 -> libtalvik.so.0.1.0\$" <<<"$contents" || fail "no soname link"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -q 'libodbc' <<<"$depends" || fail "the dependencies do not name unixODBC: $depends"
