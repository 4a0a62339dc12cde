#!/usr/bin/env bash
# Makes the demo's database and its ODBC configuration in a directory:
#
#   scripts/demo-database.sh DIR
#
# DIR/demo.db        SQLite database with the process history of
#                    examples/sqlite-demo/history.sql (made afresh)
# DIR/odbc/          odbcinst.ini (driver SQLite3) and odbc.ini (system data
#                    source TalvikDemo) from examples/sqlite-demo, and an
#                    empty user-odbc.ini
#
# Then `export ODBCSYSINI=DIR/odbc ODBCINI=DIR/odbc/user-odbc.ini` points
# unixODBC there.  Used by scripts/demo.sh and the reference host's tests.
DB_LOG_NAME=demo-database
source "$(dirname "${BASH_SOURCE[0]}")/db/lib.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$(mkdir -p "$1" && cd "$1" && pwd)
repo=$(cd "$DB_SCRIPTS/../.." && pwd)

mkdir -p "$dir/odbc"
rm -f "$dir/demo.db"
sqlite3 "$dir/demo.db" <"$repo/examples/sqlite-demo/history.sql" || db_die "cannot make $dir/demo.db"

# The example's driver and data source, with this machine's driver path and
# the database's whole path.
driver=$(driver_library libsqliteodbc libsqlite3odbc.so)
sed "s|^Driver=/.*|Driver=$driver|" "$repo/examples/sqlite-demo/odbcinst.ini" >"$dir/odbc/odbcinst.ini"
sed "s|^Database=.*|Database=$dir/demo.db|" "$repo/examples/sqlite-demo/odbc.ini" >"$dir/odbc/odbc.ini"
: >"$dir/odbc/user-odbc.ini"
