#!/usr/bin/env bash
# Makes the Debian packages with scripts/package.sh and holds them to what
# Debian expects: the split into libtalvik0 (the plug-in under the multiarch
# directory, with its shlibs and symbols files and the ldconfig trigger as
# the only way ld.so's cache is renewed), libtalvik-dev (the header, the link
# libtalvik.so, a talvik.pc for /usr, the value library without debug
# sections, the host API guide and the C example) and talvik-tools (both
# programs with their manual pages, the documentation and the example
# projects); hardened, stripped binaries whose debug information is in the
# -dbgsym packages; copyright and changelog.Debian.gz in every package's doc
# directory; lintian's findings exactly as listed below.  Then it unpacks
# the three into one root and runs the packaged talvik-host, which must load
# the packaged plug-in.
#
#   debian_package_test.sh BUILD_DIR SOURCE_DIR
#
# The packages come from BUILD_DIR when it is configured for the prefix
# /usr, else from BUILD_DIR/package, configured so on first use (which
# compiles the plug-in and the programs once more).
set -euo pipefail
build=$1
src=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/talvik-deb-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() { echo "debian package test: $*" >&2; exit 1; }

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
package_build=$build
if [[ "$(cache_value CMAKE_INSTALL_PREFIX)" != /usr ]]; then
  package_build=$build/package
  export CC=${CC:-$(cache_value CMAKE_C_COMPILER)} CXX=${CXX:-$(cache_value CMAKE_CXX_COMPILER)}
fi
bash "$src/scripts/package.sh" "$package_build" "$tmp/out" >"$tmp/package.log" 2>&1 ||
  { cat "$tmp/package.log"; fail "scripts/package.sh failed"; }

version=$(dpkg-parsechangelog -l "$src/packaging/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=./usr/lib/$multiarch
deb() { echo "$tmp/out/$1_${version}_$arch.$2"; }
for p in libtalvik0 libtalvik-dev talvik-tools; do [[ -f "$(deb "$p" deb)" ]] || fail "no package $p"; done
for p in libtalvik0 talvik-tools; do [[ -f "$(deb "$p-dbgsym" ddeb)" ]] || fail "no debug package $p-dbgsym"; done
[[ $(find "$tmp/out" -maxdepth 1 -name '*.*deb' | wc -l) -eq 5 ]] || fail "other packages: $(ls "$tmp/out")"

# What dpkg-deb -c lists of each package: type, path, link.
listing() { dpkg-deb -c "$(deb "$1" "${2:-deb}")" | awk '{ print substr($1, 1, 1), $6, $8 }'; }
for p in libtalvik0 libtalvik-dev talvik-tools; do
  echo "== $p"
  listing "$p" | tee "$tmp/$p.list"
done

# Every file of the package, as "path" or "path -> target", and only these.
expect_files() {
  local package=$1 want got
  shift
  want=$(printf '%s\n' "$@" "./usr/share/doc/$package/copyright" "./usr/share/doc/$package/changelog.Debian.gz" | sort)
  got=$(awk '$1 != "d" { print $3 == "" ? $2 : $2 " -> " $3 }' "$tmp/$package.list" | sort)
  [[ "$got" == "$want" ]] || fail "$package holds:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"
}
so=libtalvik.so.${version%-*}
expect_files libtalvik0 "$lib/libtalvik.so.0 -> $so" "$lib/$so"
expect_files libtalvik-dev "$lib/libtalvik.so -> libtalvik.so.0" "$lib/libtalvik_values.a" \
  "$lib/pkgconfig/talvik.pc" ./usr/include/talvik/host_api.h ./usr/share/doc/libtalvik-dev/host-api.md \
  ./usr/share/doc/libtalvik-dev/examples/c-host/odbc.ini \
  ./usr/share/doc/libtalvik-dev/examples/c-host/talvik_example_host.c
# The tools: both programs, and the user documentation and the example
# projects as the checkout has them (the host API guide and the C example
# are the development package's).
docs=$(cd "$src" && { echo README.md; find docs examples -type f ! -name host-api.md ! -path 'examples/c-host/*'; } |
  sed 's|^|./usr/share/doc/talvik-tools/|')
mapfile -t docs <<<"$docs"
expect_files talvik-tools ./usr/bin/talvik-host ./usr/bin/talvik-password ./usr/share/man/man1/talvik-host.1.gz \
  ./usr/share/man/man1/talvik-password.1.gz "${docs[@]}"

# Control data: versions, dependencies, the shlibs file and the trigger.
field() { dpkg-deb -f "$(deb "$1" "${3:-deb}")" "$2"; }
grep -q 'libodbc' <<<"$(field libtalvik0 Depends)" || fail "libtalvik0 does not depend on unixODBC: $(field libtalvik0 Depends)"
for p in libtalvik-dev talvik-tools; do
  grep -qF "libtalvik0 (= $version)" <<<"$(field "$p" Depends)" || fail "$p does not depend on this libtalvik0"
done
for p in libtalvik0 talvik-tools; do
  [[ "$(field "$p-dbgsym" Depends ddeb)" == "$p (= $version)" ]] || fail "$p-dbgsym belongs to: $(field "$p-dbgsym" Depends ddeb)"
done
dpkg-deb -e "$(deb libtalvik0 deb)" "$tmp/control"
[[ "$(cat "$tmp/control/shlibs" 2>/dev/null)" == "libtalvik 0 libtalvik0 (>= $version)" ]] ||
  fail "libtalvik0's shlibs file: $(cat "$tmp/control/shlibs" 2>&1)"
grep -qx 'activate-noawait ldconfig' "$tmp/control/triggers" 2>/dev/null || fail "libtalvik0 activates no ldconfig trigger"
# The trigger is the one way ld.so's cache is renewed: no package has a
# maintainer script.
for p in libtalvik0 libtalvik-dev talvik-tools; do
  dpkg-deb -e "$(deb "$p" deb)" "$tmp/control-$p"
  for script in preinst postinst prerm postrm; do
    [[ ! -e "$tmp/control-$p/$script" ]] || fail "$p has a $script: $(cat "$tmp/control-$p/$script")"
  done
done
# The symbols file names exactly the symbols the plug-in exports, each
# under the unversioned node, with the package for the soname.
dpkg-deb -x "$(deb libtalvik0 deb)" "$tmp/runtime"
exported=$(nm -D --defined-only "$tmp/runtime/$lib/$so" | awk '$2 == "T" { print " " $3 "@Base 0.1.0" }' | sort)
want_symbols=$(printf '%s\n' "libtalvik.so.0 libtalvik0 #MINVER#" "* Build-Depends-Package: libtalvik-dev" "$exported")
[[ "$(cat "$tmp/control/symbols" 2>/dev/null)" == "$want_symbols" ]] ||
  fail "libtalvik0's symbols file:"$'\n'"$(cat "$tmp/control/symbols" 2>&1)"$'\n'"expected:"$'\n'"$want_symbols"

# Stripped, with the debug information under the build id in the -dbgsym
# package.
root=$tmp/root
for p in libtalvik0 libtalvik-dev talvik-tools; do dpkg-deb -x "$(deb "$p" deb)" "$root"; done
for p in libtalvik0 talvik-tools; do dpkg-deb -x "$(deb "$p-dbgsym" ddeb)" "$root"; done
for f in "$root/usr/bin/talvik-host" "$root/usr/bin/talvik-password" "$root/$lib/$so"; do
  if readelf -S "$f" | grep -qE ' \.(debug_info|symtab) '; then fail "$f is not stripped"; fi
  id=$(readelf -n "$f" | awk '/Build ID/ { print $3 }')
  [[ -s "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ]] || fail "no debug information for $f (build id $id)"
done
# Hardened as Debian builds: read-only relocations bound at load, the stack
# protector and fortified libc calls in each binary.
for f in "$root/usr/bin/talvik-host" "$root/usr/bin/talvik-password" "$root/$lib/$so"; do
  readelf -lW "$f" | grep -q ' GNU_RELRO ' || fail "$f has no read-only relocations"
  readelf -dW "$f" | grep -qE '\(FLAGS\) +.*BIND_NOW|\(FLAGS_1\) +.*NOW' || fail "$f is not bound at load"
  symbols=$(nm -D --undefined-only "$f")
  grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$f has no stack protector"
  grep -qE ' __[a-z]+_chk' <<<"$symbols" || fail "$f calls no fortified function"
done
if readelf -S "$root/$lib/libtalvik_values.a" | grep -q ' \.debug_'; then fail "libtalvik_values.a has debug sections"; fi
# talvik.pc for /usr: nothing but the library, the system directories being
# pkg-config's own.
[[ "$(PKG_CONFIG_PATH=$root/$lib/pkgconfig pkg-config --cflags --libs talvik)" == "-ltalvik_values " ]] ||
  fail "the packaged talvik.pc gives: $(PKG_CONFIG_PATH=$root/$lib/pkgconfig pkg-config --cflags --libs talvik)"
grep -qx 'prefix=/usr' "$root/$lib/pkgconfig/talvik.pc" || fail "talvik.pc: $(cat "$root/$lib/pkgconfig/talvik.pc")"
for p in libtalvik0 libtalvik-dev talvik-tools; do
  [[ "$(gzip -dc "$root/usr/share/doc/$p/changelog.Debian.gz" | head -1)" == "talvik ($version) "* ]] ||
    fail "the changelog of $p does not begin with $version"
done

# lintian, on the three packages together, errors and warnings: exactly
# these findings and no other.  Each package's first changelog entry closes
# no bug: a first upload to Debian closes its ITP bug, which only the
# project's owner can file.  (lintian also says that it would rather not run
# as root; that is no finding.)
lintian --no-cfg --fail-on none "$(deb libtalvik0 deb)" "$(deb libtalvik-dev deb)" "$(deb talvik-tools deb)" \
  >"$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log"; fail "lintian did not run"; }
cat "$tmp/lintian.log"
findings=$(grep -v '^running with root privileges is not recommended!$' "$tmp/lintian.log" | sort)
want_findings=$(for p in libtalvik-dev libtalvik0 talvik-tools; do
  echo "W: $p: initial-upload-closes-no-bugs [usr/share/doc/$p/changelog.Debian.gz:1]"
done | sort)
[[ "$findings" == "$want_findings" ]] || fail "lintian finds:"$'\n'"$findings"$'\n'"expected:"$'\n'"$want_findings"

# The packaged host finds the packaged plug-in in the multiarch directory.
printf '[[tasks]]\nconfiguration = "# no connection"\n' >"$tmp/empty.toml"
out=$("$root/usr/bin/talvik-host" run "$tmp/empty.toml" --once) || { echo "$out"; fail "talvik-host run --once failed"; }
grep -q "  host     loaded $root/${lib#./}/libtalvik.so.0\$" <<<"$out" || fail "the packaged talvik-host did not load the packaged plug-in: $out"
echo "debian package test: passed"
