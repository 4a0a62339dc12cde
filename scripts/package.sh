#!/usr/bin/env bash
# Makes the Debian packages: libtalvik0 (the plug-in), libtalvik-dev (what a
# host is built with), talvik-tools (talvik-host, talvik-password, the
# examples) and the debug packages libtalvik0-dbgsym and talvik-tools-dbgsym.
#
#   scripts/package.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR (default <repo>/build-package) is a build configured for the
# prefix /usr, as Debian packages are built, so that the library lies in the
# multiarch directory; a new directory is configured so, without the tests,
# and an existing one must be.  Only what the packages hold is built.  The
# packages go to OUT_DIR (default BUILD_DIR/packages), which is emptied of
# earlier packages first.  CMAKE_BUILD_PARALLEL_LEVEL sets the number of
# build jobs (default: the number of processors); CC and CXX the compilers
# of a new build (default gcc, as scripts/build.sh).
set -euo pipefail
exec </dev/null

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build-package}
out=${2:-$build/packages}
export CC=${CC:-gcc} CXX=${CXX:-g++}

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [[ -z "$prefix" ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVIK_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr -DTALVIK_BUILD_TESTS=OFF
elif [[ "$prefix" != /usr ]]; then
  echo "package: $build is configured for the prefix $prefix, not /usr" >&2
  exit 1
fi

cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  --target talvik talvik_values talvik-host talvik-password talvik-manpages
mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.ddeb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out"
ls "$out"/*.deb "$out"/*.ddeb
