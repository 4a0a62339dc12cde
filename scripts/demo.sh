#!/usr/bin/env bash
# The main job: installs what is missing, builds Talvik and runs the
# reference host, which loads the plug-in and plays the gateway.
set -euo pipefail
exec </dev/null

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

bash scripts/install-deps.sh
bash scripts/build.sh "$repo/build"

# The demo's database: an SQLite file behind the system data source
# TalvikDemo, in an ODBC configuration of its own under the run directory.
DB_LOG_NAME=demo
# shellcheck source=db/lib.sh
source scripts/db/lib.sh
demo_dir=$TALVIK_RUN_DIR/demo
mkdir -p "$demo_dir/odbc"
sqlite3 "$demo_dir/demo.db" \
  "CREATE TABLE IF NOT EXISTS process_values(name TEXT PRIMARY KEY, value INTEGER);
   INSERT OR REPLACE INTO process_values VALUES ('Demo.Value', 42);"
cat >"$demo_dir/odbc/odbcinst.ini" <<INI
[SQLite3]
Description=SQLite3 ODBC driver
Driver=$(driver_library libsqliteodbc libsqlite3odbc.so)
DontDLClose=1
INI
cat >"$demo_dir/odbc/odbc.ini" <<INI
[TalvikDemo]
Description=Talvik demo database on SQLite
Driver=SQLite3
Database=$demo_dir/demo.db
INI
: >"$demo_dir/odbc/user-odbc.ini"
export ODBCSYSINI=$demo_dir/odbc ODBCINI=$demo_dir/odbc/user-odbc.ini

host=$repo/build/host/talvik-host
if [[ -x "$host" ]]; then
  echo "demo: running $host"
  exec "$host"
fi
echo "demo: the reference host ($host) is not part of this build yet;" \
  "the plug-in is at $repo/build/libtalvik.so"
