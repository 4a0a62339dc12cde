#!/usr/bin/env bash
# Soak with faults: the test host fires triggers (SELECT, INSERT of item
# values, a MariaDB procedure) from 4 threads at 50 firings a second, for two
# host tasks: task 1 on MariaDB, PostgreSQL, SQLite and a mute data source (a
# port that accepts and never answers), task 2 on the same four with
# connections of its own and the same trigger keys.  Midway the driver
# removes task 2 while its mute connection hangs in a reconnect attempt,
# fires its old handle a while (those firings must find their connections
# dead and write nothing) and adds it again.  Meanwhile this script kills
# MariaDB (SIGKILL) and shuts PostgreSQL down immediately, each at random
# moments, and starts them again.  The driver (tests/soak, built as
# talvik-soak) checks every firing, the rows, the reconnects and the
# intervals between reconnect attempts, the firing times and the process's
# descriptors, threads and memory, and prints its figures.
#
#   scripts/soak.sh [short|long] [build-dir]
#
# short  (default; CI) about 2.5 minutes, 10 faults per server; the bounds
#        checked are generous, for a loaded machine
# long   1 hour, 100 faults per server; every reconnect within 5.5 s of its
#        server accepting logins again, and a failed attempt's next attempt
#        within 5.5 s of its start
#
# Knobs (environment): TALVIK_SOAK_DRIVER (below); TALVIK_SOAK_SECONDS and TALVIK_SOAK_FAULTS override
# the mode's firing time and faults per server; TALVIK_SOAK_SEED fixes the
# random moments; TALVIK_SOAK_MAX_RECONNECT_MS (short 15000, long 5500) is
# the bound a reconnect after a restart must keep (the target, 5.5 s, is
# printed); TALVIK_SOAK_MAX_ATTEMPT_GAP_MS (short 7000, long 5500) the bound
# from the start of a failed reconnect attempt to the next (the period is
# 5 s);
# TALVIK_SOAK_MAX_FIRING_MS (12000) the bound of one firing.
#
# The servers must run (scripts/db/start.sh, same TALVIK_* ports); they are
# running again when the script ends.  Exit status 0 when every check passed.
# Servers of a run's own (other TALVIK_*_PORT values) need ports below the
# system's ephemeral range (net.ipv4.ip_local_port_range, from 32768 here):
# while a server is down, a connect to its port from a port of that range
# can be given the very port and connect to itself, and the server's start
# then fails to bind it.
set -uo pipefail
exec </dev/null

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:-short}
build_dir=${2:-$repo/build}
case "$mode" in
  short) seconds=110 faults=10 max_reconnect=15000 max_attempt_gap=7000 ;;
  long) seconds=3600 faults=100 max_reconnect=5500 max_attempt_gap=5500 ;;
  *) echo "usage: $0 [short|long] [build-dir]" >&2; exit 2 ;;
esac
seconds=${TALVIK_SOAK_SECONDS:-$seconds}
faults=${TALVIK_SOAK_FAULTS:-$faults}
seed=${TALVIK_SOAK_SEED:-$$}

# shellcheck source=db/env.sh
source "$repo/scripts/db/env.sh"

# TALVIK_SOAK_DRIVER: a copy of the driver (with a copy of libtalvik.so
# next to it, which it then loads), so that a long run goes on while the
# build directory is rebuilt.
driver=${TALVIK_SOAK_DRIVER:-$build_dir/tests/soak/talvik-soak}
[[ -x "$driver" ]] || { echo "soak: $driver not built" >&2; exit 2; }

# Starting a running server only waits until it answers.
for ctl in "$TALVIK_MARIADB_CTL" "$TALVIK_POSTGRES_CTL"; do
  bash "$ctl" start >/dev/null 2>&1 || { echo "soak: $(basename "$ctl") start failed; run scripts/db/start.sh" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/talvik-soak.XXXXXX")
ready=$work/ready
done_file=$work/done
log=$work/driver.log
faults_log=$work/faults.log
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  # The servers run again whatever happened.
  bash "$TALVIK_MARIADB_CTL" start >/dev/null 2>&1
  bash "$TALVIK_POSTGRES_CTL" start >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "soak: mode $mode, ${seconds}s of faults, $faults per server, seed $seed (work dir $work)"

"$driver" --threads 4 --rate 50 --warmup 10 --min-seconds "$seconds" \
  --max-firing-ms "${TALVIK_SOAK_MAX_FIRING_MS:-12000}" \
  --max-reconnect-ms "${TALVIK_SOAK_MAX_RECONNECT_MS:-$max_reconnect}" \
  --max-attempt-gap-ms "${TALVIK_SOAK_MAX_ATTEMPT_GAP_MS:-$max_attempt_gap}" \
  --ready-file "$ready" --done-file "$done_file" >"$log" 2>&1 &
driver_pid=$!
pids+=("$driver_pid")

for ((i = 0; i < 600; i++)); do
  [[ -e "$ready" ]] && break
  kill -0 "$driver_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -e "$ready" ]]; then
  echo "soak: the driver did not get ready; its output:" >&2
  cat "$log" >&2
  exit 1
fi
sed -n 's/^/  /p' "$log"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# faults <name> <ctl> <word> <seed>: $faults cycles of equal length over the
# run; in each, the server goes down at a random moment of the first half,
# stays down 0.2 to 3 s (every other cycle 5.5 to 9 s, so that reconnect
# attempts fail and the intervals between them show), and is started again.
# A fault waits until the server has been up 7 s since its last start: time
# for every connection to come back before it goes again.
faults() {
  local name=$1 ctl=$2 word=$3 n t0 cycle at down now out up=-1
  RANDOM=$4
  t0=$(now_ms)
  cycle=$((seconds * 1000 / faults))
  for ((n = 0; n < faults; n++)); do
    at=$((n * cycle + RANDOM % (cycle / 2)))
    ((up >= 0 && at < up + 7000)) && at=$((up + 7000))
    now=$(($(now_ms) - t0))
    ((at > now)) && sleep "$(printf '%d.%03d' $(((at - now) / 1000)) $(((at - now) % 1000)))"
    if ((n % 2)); then down=$((5500 + RANDOM % 3500)); else down=$((200 + RANDOM % 2800)); fi
    echo "$(date +%T.%N | cut -c1-12) $name $word"
    out=$(bash "$ctl" "$word" 2>&1) || echo "$(date +%T) $name: $word failed: ${out//$'\n'/ | }"
    sleep "$(printf '%d.%03d' $((down / 1000)) $((down % 1000)))"
    echo "$(date +%T.%N | cut -c1-12) $name start"
    out=$(bash "$ctl" start 2>&1) || echo "$(date +%T) $name: start failed: ${out//$'\n'/ | }"
    up=$(($(now_ms) - t0))
  done
}

faults MariaDB "$TALVIK_MARIADB_CTL" kill $((seed)) >>"$faults_log" 2>&1 &
pids+=($!)
faults PostgreSQL "$TALVIK_POSTGRES_CTL" immediate $((seed + 1)) >>"$faults_log" 2>&1 &
pids+=($!)
wait "${pids[1]}" "${pids[2]}"
bash "$TALVIK_MARIADB_CTL" start >/dev/null 2>&1
bash "$TALVIK_POSTGRES_CTL" start >/dev/null 2>&1
echo "soak: faults done: $(grep -c ' kill$' "$faults_log") MariaDB kills, $(grep -c ' immediate$' "$faults_log") PostgreSQL immediate shutdowns, $(grep -c ' failed: ' "$faults_log") control failures"
touch "$done_file"

wait "$driver_pid"
rc=$?
pids=()
sed -n '/warm-up done/!s/^/  /p' "$log"
if grep -q ' failed: ' "$faults_log"; then
  echo "soak: a server control command failed:"
  grep ' failed: ' "$faults_log"
  rc=1
fi
exit "$rc"
