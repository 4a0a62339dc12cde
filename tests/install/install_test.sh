#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a host would:
# the files are in place (the plug-in with its soname and links, exporting
# only its entry points), a C host builds against talvik.pc alone and runs
# OCTInitialize and OCTTerminate on the installed plug-in, the installed C
# example host builds the way its guide says and reads 42 through the plug-in
# from an SQLite data source, and the installed talvik-host loads the
# installed plug-in by itself.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/talvik-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install failed"; }

export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name talvik.pc -print -quit)")
[[ -n "$PKG_CONFIG_PATH" ]] || fail "no talvik.pc installed"
libdir=$(pkg-config --variable=libdir talvik)
plugin=$(pkg-config --variable=plugin talvik)
includedir=$(pkg-config --variable=includedir talvik)

for f in "$plugin" "$libdir/libtalvik.so" "$libdir/libtalvik_values.a" "$includedir/talvik/host_api.h" \
  "$prefix/bin/talvik-host" "$prefix/bin/talvik-password" "$prefix/share/doc/talvik-tools/examples/sqlite-demo/demo.toml" \
  "$prefix/share/doc/libtalvik-dev/host-api.md"; do
  [[ -e "$f" ]] || fail "missing $f"
done
real=$(readlink -f "$plugin")
[[ "$(basename "$real")" =~ ^libtalvik\.so\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$plugin is not a link to the versioned library"
soname=$(objdump -p "$real" | awk '$1 == "SONAME" { print $2 }')
[[ "$soname" == "$(basename "$plugin")" ]] || fail "soname $soname, expected $(basename "$plugin")"
exported=$(nm -D --defined-only "$real" | awk '$2 == "T" { print $3 }' | sort | tr '\n' ' ')
[[ "$exported" == "OCTAddTask OCTFireTrigger OCTInitialize OCTRemoveTask OCTTerminate " ]] ||
  fail "exported: $exported"

# A C host built with nothing but the pkg-config file.
cc -std=c11 -Wall -Wextra -Werror -pedantic-errors "$src/tests/install/c_host.c" -o "$tmp/c_host" \
  $(pkg-config --cflags talvik) -DTALVIK_PLUGIN="\"$plugin\"" $(pkg-config --libs talvik) -ldl
out=$("$tmp/c_host") || { echo "$out"; fail "the C host failed"; }
grep -qx "OCTInitialize 0" <<<"$out" || fail "no OCTInitialize 0 in: $out"
grep -qx "OCTTerminate 0" <<<"$out" || fail "no OCTTerminate 0 in: $out"
echo "$out"

# The example host, built in a copy of its installed directory with the
# commands of its guide, on the SQLite driver that the system's odbcinst.ini
# registers (the test servers' ODBC settings stay out of it).
cp -r "$prefix/share/doc/libtalvik-dev/examples/c-host" "$tmp/c-host"
(cd "$tmp/c-host" && cc -std=c11 -Wall -Wextra -Werror -pedantic-errors talvik_example_host.c -o talvik-example-host \
  $(pkg-config --cflags --libs talvik) -ldl) || fail "the example host does not build"
out=$(cd "$tmp/c-host" && env -u ODBCSYSINI ODBCINI="$tmp/c-host/odbc.ini" ./talvik-example-host "$plugin" 2>&1) ||
  { echo "$out"; fail "the example host failed"; }
echo "$out"
grep -qx "Result = 42 (quality 0xC0)" <<<"$out" || fail "the example host did not read 42"
grep -qx "OCTAddTask 0, OCTFireTrigger 0" <<<"$out" || fail "the example host: $out"

# The installed reference host finds the installed plug-in.
printf '[[tasks]]\nconfiguration = "# no connection"\n' >"$tmp/empty.toml"
out=$("$prefix/bin/talvik-host" run "$tmp/empty.toml" --once) || { echo "$out"; fail "talvik-host run --once failed"; }
installed=$(realpath --no-symlinks "$plugin")
grep -q "  host     loaded $installed\$" <<<"$out" || fail "talvik-host did not load $installed: $out"
grep -qx "every action ran" <<<"$out" || fail "talvik-host: $out"
echo "install test: passed ($prefix)"
