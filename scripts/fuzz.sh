#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a set time.
#
#   scripts/fuzz.sh [SECONDS|LONG] [build-dir]
#
# SECONDS per target (default 30, as CI runs them); LONG is 1200 (20
# minutes).  The build directory defaults to <repo>/build-fuzz (made by
# scripts/test.sh, or: CC=clang CXX=clang++ scripts/build.sh build-fuzz
# -DTALVIK_BUILD_FUZZERS=ON -DTALVIK_SANITIZE="address;undefined").
#
# Each target's corpus grows under $TALVIK_RUN_DIR/fuzz/<target>/corpus and
# is kept from run to run; tests/fuzz/corpus/<target> holds the seeds and
# the regression inputs (crashes once found), read on every run.  A finding
# is written to $TALVIK_RUN_DIR/fuzz/<target>/artifacts/.  Each run prints
# the number of inputs it executed.
#
# Knobs (environment): TALVIK_FUZZ_JOBS (1) targets run at once, each in
# one process; TALVIK_FUZZ_NICE=1 runs them under nice; TALVIK_FUZZ_ONLY
# (a regular expression) runs only the targets whose names match it.
# Exit status 0 when no target found anything.
set -uo pipefail
exec </dev/null

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
[[ "$seconds" == LONG ]] && seconds=1200
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS|LONG] [build-dir]" >&2; exit 2; }
build_dir=${2:-$repo/build-fuzz}
jobs=${TALVIK_FUZZ_JOBS:-1}
TALVIK_RUN_DIR=${TALVIK_RUN_DIR:-$repo/.talvik-run}

# Sanitizer run-times of gcc 12 / clang 14 cannot map their shadow memory
# when the kernel randomises mmap addresses with more than 28 bits.
norand=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  norand=(setarch "$(uname -m)" -R)
fi
[[ "${TALVIK_FUZZ_NICE:-0}" == 1 ]] && norand=(nice "${norand[@]}")

mapfile -t fuzzers < <(find "$build_dir" -type f -name 'fuzz_*' -perm -u+x | sort |
  grep -E "/(${TALVIK_FUZZ_ONLY:-fuzz_.*})\$")
if ((${#fuzzers[@]} == 0)); then
  echo "no fuzz targets in $build_dir" >&2
  exit 1
fi

# run_one <exe>: one target for $seconds; prints its figures, returns 1 on a
# finding.
run_one() {
  local exe=$1 name dir seeds log
  name=$(basename "$exe")
  dir=$TALVIK_RUN_DIR/fuzz/$name
  mkdir -p "$dir/corpus" "$dir/artifacts"
  seeds=()
  [[ -d "$repo/tests/fuzz/corpus/$name" ]] && seeds=("$repo/tests/fuzz/corpus/$name")
  log=$dir/last-run.log
  if "${norand[@]}" "$exe" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" "${seeds[@]}" >"$log" 2>&1; then
    printf '%s: %ss, %s executions, corpus %s inputs (log %s)\n' "$name" "$seconds" \
      "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)" \
      "$(find "$dir/corpus" -type f | wc -l)" "$log"
  else
    printf '%s FAILED after %s executions; last lines of its log (%s):\n' "$name" \
      "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)" "$log"
    tail -n 60 "$log" | sed "s/^/  /"
    return 1
  fi
}

echo "fuzz: ${#fuzzers[@]} targets, ${seconds}s each, $jobs at once"
rc=0
running=()
outputs=()
for exe in "${fuzzers[@]}"; do
  out=$(mktemp)
  outputs+=("$out")
  run_one "$exe" >"$out" 2>&1 &
  running+=($!)
  if ((${#running[@]} >= jobs)); then
    wait "${running[0]}" || rc=1
    running=("${running[@]:1}")
  fi
done
for pid in "${running[@]}"; do wait "$pid" || rc=1; done
for out in "${outputs[@]}"; do
  cat "$out"
  rm -f "$out"
done
exit "$rc"
