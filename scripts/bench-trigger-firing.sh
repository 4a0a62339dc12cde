#!/usr/bin/env bash
# Prints what one fired trigger costs against the same ODBC calls written
# plainly and against one reused statement handle, on SQLite, MariaDB and
# PostgreSQL measured side by side in one run, and how the resident set grows
# over 100,000 firings on SQLite.
#
#   scripts/bench-trigger-firing.sh [build-dir]      (default <repo>/build)
#
# Builds bench/trigger_firing (TALVIK_BUILD_BENCHMARKS=ON) when it is
# missing, and needs the test servers: bash scripts/db/start.sh first (with
# the same TALVIK_MARIADB_PORT and TALVIK_POSTGRES_PORT).  Knobs:
# TALVIK_BENCH_REPETITIONS (5), TALVIK_BENCH_MIN_TIME (1, seconds per
# repetition), TALVIK_BENCH_FIRINGS (100000).
set -euo pipefail
exec </dev/null

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$repo/build}
repetitions=${TALVIK_BENCH_REPETITIONS:-5}
min_time=${TALVIK_BENCH_MIN_TIME:-1}
firings=${TALVIK_BENCH_FIRINGS:-100000}

# shellcheck source=db/env.sh
source "$repo/scripts/db/env.sh"

bench=$build_dir/bench/trigger_firing
if [[ ! -x "$bench" ]]; then
  cmake -S "$repo" -B "$build_dir" -DTALVIK_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build_dir" -j 6 --target trigger_firing
fi

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
"$bench" --benchmark_filter='^SideBySide/' --benchmark_repetitions="$repetitions" \
  --benchmark_min_time="$min_time" --benchmark_report_aggregates_only=true --benchmark_format=csv >"$csv"

echo "One fired trigger (one action, one row of three columns into three items), medians of $repetitions"
echo "repetitions, the three reads of each source timed in turn in one loop:"
echo
awk -F, '
  NR == 1 {
    for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }
    printf "%-11s %12s %12s %12s %14s %15s\n", "source", "fired (us)", "plain (us)", "reused (us)", "fired/plain", "fired/reused"
    next
  }
  {
    name = $1; gsub(/"/, "", name)
    if (name !~ /_median$/) next
    split(name, part, "/")
    if ($col["error_occurred"] ~ /true/) { printf "%-11s skipped: %s\n", part[2], $col["error_message"]; next }
    printf "%-11s %12.1f %12.1f %12.1f %14.3f %15.3f\n", part[2], $col["fire_ns"] / 1000, $col["plain_ns"] / 1000,
      $col["reused_ns"] / 1000, $col["fire_vs_plain"], $col["fire_vs_reused"]
  }' "$csv"
echo
"$bench" --memory "$firings"
