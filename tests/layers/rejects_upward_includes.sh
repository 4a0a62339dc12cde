#!/usr/bin/env bash
# The layer check must catch what it exists for: in a copy of the sources it
# is given, in turn, upward includes, an include between configuration and
# database access that is not one of the listed ties, and a folder outside
# the table; each copy must fail the check, and the untouched copy pass.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
check=$repo/scripts/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fresh() {
  rm -rf "$work/src"
  cp -r "$repo/src" "$work/src"
}

expect() {
  local want=$1 what=$2 rc
  bash "$check" "$work/src" >"$work/out" 2>&1
  rc=$?
  if ((rc != want)); then
    echo "FAIL: $what: exit $rc, expected $want"
    cat "$work/out"
    exit 1
  fi
  echo "ok: $what (exit $rc)"
}

fresh
expect 0 "the sources as they are"

fresh
printf '#include "execution/connection_manager.h"\n' >>"$work/src/toolkit/gw_cmn_list.cpp"
expect 1 "toolkit including execution"

fresh
printf '#include "database/connection.h"\n' >>"$work/src/config/config_parser.cpp"
expect 1 "configuration including database access outside the ties"

fresh
printf '#include "config/config_db_parser.h"\n' >>"$work/src/database/statement.cpp"
expect 1 "database access including configuration outside the ties"

fresh
printf '#include "config/config_db_parser.h"\n' >>"$work/src/sqltext/sql_reader.cpp"
expect 1 "sqltext including configuration"

fresh
mkdir -p "$work/src/extra"
printf '#include "platform/text.h"\n' >"$work/src/extra/stray.cpp"
expect 1 "a folder with no layer"
