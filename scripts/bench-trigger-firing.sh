#!/usr/bin/env bash
# Prints what one fired trigger costs against the earlier call sequence
# written plainly, against one reused statement handle and against a pyodbc
# loop doing the same read, on SQLite, MariaDB and PostgreSQL measured in one
# run; the requests sent to each server per firing; how the resident set
# grows over 100,000 firings on SQLite; and what 1 to 1,000 SQLite
# connections cost (bench/connection_scale).
#
#   scripts/bench-trigger-firing.sh [build-dir]      (default <repo>/build)
#
# Builds bench/trigger_firing (TALVIK_BUILD_BENCHMARKS=ON) when it is
# missing, and needs the test servers: bash scripts/db/start.sh first (with
# the same TALVIK_MARIADB_PORT and TALVIK_POSTGRES_PORT).  Knobs:
# TALVIK_BENCH_REPETITIONS (5), TALVIK_BENCH_MIN_TIME (1, seconds per
# repetition), TALVIK_BENCH_FIRINGS (100000).
#
# The servers' round trips follow the machine's load: on a shared machine
# start the servers on a core of their own and run this script on another
# (taskset -c 3 bash scripts/db/start.sh; taskset -c 2 bash
# scripts/bench-trigger-firing.sh), or the server rows vary by a factor of
# two from run to run.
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
scale=$build_dir/bench/connection_scale
if [[ ! -x "$bench" || ! -x "$scale" ]]; then
  cmake -S "$repo" -B "$build_dir" -DTALVIK_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build_dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-3}" --target trigger_firing connection_scale
fi
sources=("SQLite=${TALVIK_DSN_SQLITE:-TalvikSQLite}" "MariaDB=${TALVIK_DSN_MARIADB:-TalvikMariaDB}"
  "PostgreSQL=${TALVIK_DSN_POSTGRES:-TalvikPostgres}")
# The pyodbc loop runs before and after the plug-in's benchmark, so that a
# load that changes during the run shows as a range.
pyodbc_loop() { /usr/bin/python3 "$repo/bench/pyodbc_loop.py" "$min_time" "$repetitions" "${sources[@]}"; }

csv=$(mktemp)
python_before=$(mktemp)
python_after=$(mktemp)
trap 'rm -f "$csv" "$python_before" "$python_after"' EXIT
pyodbc_loop >"$python_before"
"$bench" --benchmark_filter='^SideBySide/' --benchmark_repetitions="$repetitions" \
  --benchmark_min_time="$min_time" --benchmark_report_aggregates_only=true --benchmark_format=csv >"$csv"
pyodbc_loop >"$python_after"

echo "One fired trigger (one action, one row of three columns into three items), medians of $repetitions"
echo "repetitions, the three reads of each source timed in turn in one loop; plain is the earlier call"
echo "sequence (liveness test, keyset cursor, prepare and direct execution, scroll to the last row);"
echo "pyodbc is the same SELECT in a Python loop, before and after:"
echo
awk -F, -v beforeFile="$python_before" -v afterFile="$python_after" '
  FILENAME == beforeFile || FILENAME == afterFile {
    split($0, f, " ")
    if (f[2] ~ /^[0-9.]+$/) { if (FILENAME == beforeFile) before[f[1]] = f[2]; else after[f[1]] = f[2] }
    next
  }
  FNR == 1 {
    for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }
    printf "%-11s %11s %11s %12s %16s %13s %13s %14s\n", "source", "fired (us)", "plain (us)", "reused (us)",
      "pyodbc (us)", "fired/plain", "fired/reused", "fired/pyodbc"
    next
  }
  {
    name = $1; gsub(/"/, "", name)
    if (name !~ /_median$/) next
    split(name, part, "/")
    if ($col["error_occurred"] ~ /true/) { printf "%-11s skipped: %s\n", part[2], $col["error_message"]; next }
    source = part[2]
    low = before[source]; high = after[source]
    if (low == "") low = high
    if (high == "") high = low
    if (low + 0 > high + 0) { t = low; low = high; high = t }
    fired = $col["fire_ns"] / 1000
    range = low == "" ? "-" : sprintf("%.1f-%.1f", low, high)
    ratio = low == "" ? "-" : sprintf("%.2f-%.2f", fired / high, fired / low)
    printf "%-11s %11.1f %11.1f %12.1f %16s %13.3f %13.3f %14s\n", source, fired, $col["plain_ns"] / 1000,
      $col["reused_ns"] / 1000, range, $col["fire_vs_plain"], $col["fire_vs_reused"], ratio
  }' "$python_before" "$python_after" "$csv"
echo
echo "Requests sent to the server per firing (TCP data segments to its port; steady state):"
echo
"$bench" --requests 2000
echo
"$bench" --memory "$firings"
echo
echo "Connections (SQLite data sources, one task, one trigger each; each count in a process of its own;"
echo "driver alone: the same connections made by a program of its own on one environment):"
echo
"$scale" 1 100 400 500 800 1000
