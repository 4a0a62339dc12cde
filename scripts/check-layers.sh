#!/usr/bin/env bash
# Checks that the plug-in's sources include only downwards:
#
#   platform <- toolkit <- hostlink, sqltext <- config, database <- execution <- boundary
#
# A file may include its own folder and any folder of a lower layer, plus the
# public header talvik/host_api.h.  The host link and the SQL text reader sit
# on one level and never include each other.  Configuration and database
# access sit on one level too but are kept apart; the ties their design
# needs are listed below one by one, as "including file -> included header".
#
#   scripts/check-layers.sh [source-dir]     (default: <repo>/src)
#
# Prints every include that goes against the table and exits 1 if there is
# one; exits 2 when the tree cannot be read.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
src=${1:-$repo/src}
[[ -d "$src" ]] || { echo "check-layers: no source folder $src" >&2; exit 2; }

declare -A rank=([platform]=0 [toolkit]=1 [hostlink]=2 [sqltext]=2 [config]=3 [database]=3 [execution]=4 [boundary]=5)

# The ties between configuration and database access.
ties=(
  "config/config_db_line_readers.cpp -> database/config_db_task.h"
  "database/config_db_task.cpp -> config/config_date_time_formater.h"
  "database/date_value.cpp -> config/config_date_time_formater.h"
)

is_tie() {
  local t
  for t in "${ties[@]}"; do [[ "$t" == "$1 -> $2" ]] && return 0; done
  return 1
}

bad=0
checked=0
while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  from=${rel%%/*}
  if [[ -z "${rank[$from]+x}" || "$rel" != */* ]]; then
    echo "$rel: folder '$from' has no place in the layer table"
    bad=1
    continue
  fi
  while IFS= read -r line; do
    [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    header=${BASH_REMATCH[1]}
    checked=$((checked + 1))
    [[ "$header" == talvik/host_api.h ]] && continue
    to=${header%%/*}
    if [[ "$header" != */* || -z "${rank[$to]+x}" ]]; then
      echo "$rel: includes \"$header\", which is in no layer"
      bad=1
    elif [[ "$to" == "$from" ]] || ((rank[$to] < rank[$from])); then
      continue
    elif ((rank[$to] == rank[$from])) && is_tie "$rel" "$header"; then
      continue
    else
      echo "$rel: includes \"$header\" ($from may not include $to)"
      bad=1
    fi
  done <"$file"
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if ((checked == 0)); then
  echo "check-layers: no includes found under $src" >&2
  exit 2
fi
if ((bad)); then
  echo "check-layers: includes against the layer table (see above)"
  exit 1
fi
echo "check-layers: $checked includes, all along the layers"
