#!/usr/bin/env bash
# Valgrind's memcheck over the demo: the reference host runs the demo
# project (examples/sqlite-demo) once (run --once) with the built plug-in.
# Fails on any memory error and on any definite leak; what the ODBC
# libraries keep after they are unloaded is suppressed by
# tests/valgrind/odbc.supp (each entry says why).
#
#   scripts/valgrind.sh [build-dir]
set -uo pipefail
exec </dev/null

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$repo/build}
cd "$repo" || exit 1

host=$build_dir/host/talvik-host
[[ -x "$host" ]] || { echo "valgrind: $host not built" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind: not installed (scripts/install-deps.sh)" >&2; exit 2; }

# shellcheck source=db/env.sh
source scripts/db/env.sh
demo_dir=$TALVIK_RUN_DIR/demo
bash scripts/demo-database.sh "$demo_dir" >/dev/null || exit 1
export ODBCSYSINI=$demo_dir/odbc ODBCINI=$demo_dir/odbc/user-odbc.ini

log=$TALVIK_RUN_DIR/valgrind-demo.log
valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
  --keep-debuginfo=yes --track-origins=yes --suppressions="$repo/tests/valgrind/odbc.supp" \
  --log-file="$log" "$host" run examples/sqlite-demo/demo.toml --once --trace warning
rc=$?
grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|suppressed:' "$log" | sed 's/^==[0-9]*== /valgrind: /'
((rc == 0)) || echo "valgrind: FAILED (exit $rc); the report: $log"
exit "$rc"
