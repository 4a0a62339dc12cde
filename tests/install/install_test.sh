#!/usr/bin/env bash
# Builds the C example host against the build tree (the build's
# talvik-uninstalled.pc) and runs it on the build's plug-in; then installs
# the build into a temporary prefix and uses it as a host would: the files
# are in place (the plug-in with its soname and links, exporting only its
# entry points; the value library without debug sections; the manual pages),
# talvik.pc names the prefix plainly, a C host builds against talvik.pc alone
# and runs OCTInitialize and OCTTerminate on the installed plug-in, the
# installed C example host builds the way its guide says and reads 42 through
# the plug-in from an SQLite data source, the installed talvik-host loads the
# installed plug-in by itself, and the demo runs from the installed examples
# as the installed README says.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/talvik-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

fail() { echo "install test: $*" >&2; exit 1; }

# The example host, built in a copy of its directory with the commands of its
# guide and run on the SQLite driver that the system's odbcinst.ini registers
# (the test servers' ODBC settings stay out of it): example_host DIR PLUGIN.
example_host() {
  local dir=$1 plugin=$2 out
  (cd "$dir" && cc -std=c11 -Wall -Wextra -Werror -pedantic-errors talvik_example_host.c -o talvik-example-host \
    $(pkg-config --cflags --libs talvik) -ldl) || fail "the example host does not build in $dir"
  out=$(cd "$dir" && env -u ODBCSYSINI ODBCINI="$dir/odbc.ini" ./talvik-example-host "$plugin" 2>&1) ||
    { echo "$out"; fail "the example host failed on $plugin"; }
  echo "$out"
  grep -qx "Result = 42 (quality 0xC0)" <<<"$out" || fail "the example host did not read 42 through $plugin"
  grep -qx "OCTAddTask 0, OCTFireTrigger 0" <<<"$out" || fail "the example host: $out"
}

# Before anything is installed: the build tree as pkg-config finds it.
[[ -f "$build/talvik-uninstalled.pc" ]] || fail "no talvik-uninstalled.pc in $build"
uninstalled=$(PKG_CONFIG_PATH=$build pkg-config --cflags --libs talvik)
[[ "$uninstalled" == "-I$src/include -L$build -ltalvik_values " ]] || fail "the build tree's flags: $uninstalled"
built_plugin=$(PKG_CONFIG_PATH=$build pkg-config --variable=plugin talvik)
[[ "$(readlink -f "$built_plugin")" == "$(readlink -f "$build/libtalvik.so")" ]] ||
  fail "the build tree's plugin $built_plugin is not the build's libtalvik.so"
cp -r "$src/examples/c-host" "$tmp/c-host-uninstalled"
PKG_CONFIG_PATH=$build example_host "$tmp/c-host-uninstalled" "$built_plugin"

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install failed"; }

export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name talvik.pc -print -quit)")
[[ -n "$PKG_CONFIG_PATH" ]] || fail "no talvik.pc installed"
# Written for the prefix it is installed under, so that /usr gives the plain
# /usr/include and /usr/lib/<multiarch> that pkg-config leaves out.
flags=$(pkg-config --cflags --libs talvik)
[[ "$flags" == "-I$prefix/include -L$(dirname "$PKG_CONFIG_PATH") -ltalvik_values " ]] || fail "talvik.pc gives: $flags"
libdir=$(pkg-config --variable=libdir talvik)
plugin=$(pkg-config --variable=plugin talvik)
includedir=$(pkg-config --variable=includedir talvik)

for f in "$plugin" "$libdir/libtalvik.so" "$libdir/libtalvik_values.a" "$includedir/talvik/host_api.h" \
  "$prefix/bin/talvik-host" "$prefix/bin/talvik-password" "$prefix/share/doc/talvik-tools/examples/sqlite-demo/demo.toml" \
  "$prefix/share/doc/libtalvik-dev/host-api.md" "$prefix/share/man/man1/talvik-host.1.gz" \
  "$prefix/share/man/man1/talvik-password.1.gz"; do
  [[ -e "$f" ]] || fail "missing $f"
done
if readelf -S "$libdir/libtalvik_values.a" | grep -q ' \.debug_'; then fail "the installed value library has debug sections"; fi
# The manual pages name the installed plug-in as the default, not the build's.
zcat "$prefix/share/man/man1/talvik-host.1.gz" | grep -q 'library TEXT=.*/libtalvik\.so\.0$' ||
  fail "talvik-host's manual page does not name the installed plug-in as its default"
if zcat "$prefix/share/man/man1/"*.gz | grep -qF "$build"; then fail "a manual page names the build directory"; fi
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

# The example host from its installed directory.
cp -r "$prefix/share/doc/libtalvik-dev/examples/c-host" "$tmp/c-host"
example_host "$tmp/c-host" "$plugin"

# The installed reference host finds the installed plug-in.
printf '[[tasks]]\nconfiguration = "# no connection"\n' >"$tmp/empty.toml"
out=$("$prefix/bin/talvik-host" run "$tmp/empty.toml" --once) || { echo "$out"; fail "talvik-host run --once failed"; }
installed=$(realpath --no-symlinks "$plugin")
grep -q "  host     loaded $installed\$" <<<"$out" || fail "talvik-host did not load $installed: $out"
grep -qx "every action ran" <<<"$out" || fail "talvik-host: $out"

# The demo from the installed examples, with the commands of the installed
# README, which names no script of the checkout for it.
docs=$prefix/share/doc/talvik-tools
for f in "$docs/README.md" "$docs/docs/example-sqlite.md"; do
  grep -qF 'sh examples/sqlite-demo/make-database.sh' "$f" || fail "$f does not show how to make the demo's database"
done
if grep -rlE 'scripts/demo(-database)?\.sh' "$docs/docs" "$docs/examples"; then
  fail "the installed documentation above names a script that is not installed"
fi
out=$(cd "$docs" && sh examples/sqlite-demo/make-database.sh "$tmp/demo" 2>&1 &&
  ODBCSYSINI=$tmp/demo/odbc ODBCINI=$tmp/demo/odbc/user-odbc.ini \
    "$prefix/bin/talvik-host" run examples/sqlite-demo/demo.toml --once --trace none 2>&1) ||
  { echo "$out"; fail "the installed demo does not run"; }
grep -qx "every action ran" <<<"$out" || fail "the installed demo: $out"
echo "install test: passed ($prefix)"
