#!/usr/bin/env bash
# Configures and builds Talvik with Ninja: optimised with debug information,
# warnings as errors.
#
#   scripts/build.sh [build-dir] [extra cmake arguments...]
#
# The build directory defaults to <repo>/build; extra arguments go to the
# configure step after the defaults, so they can override them
# (e.g. -DTALVIK_SANITIZE="address;undefined").  The compiler is gcc unless
# CC/CXX say otherwise.  Set TALVIK_BUILD_TARGETS to a space-separated list
# to build only those targets, TALVIK_CONFIGURE_ONLY=1 to only configure.
set -euo pipefail
exec </dev/null

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$repo/build}
(($#)) && shift

export CC=${CC:-gcc}
export CXX=${CXX:-g++}

cmake -S "$repo" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALVIK_WERROR=ON \
  "$@"

[[ "${TALVIK_CONFIGURE_ONLY:-0}" == 1 ]] && exit 0

targets=()
if [[ -n "${TALVIK_BUILD_TARGETS:-}" ]]; then
  read -r -a names <<<"$TALVIK_BUILD_TARGETS"
  targets=(--target "${names[@]}")
fi
cmake --build "$build_dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
