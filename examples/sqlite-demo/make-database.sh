#!/bin/sh
# Makes the demo's SQLite database and its ODBC configuration in a
# directory, from the files beside this script:
#
#   sh examples/sqlite-demo/make-database.sh DIR
#
# DIR/demo.db   the process history of history.sql (made afresh)
# DIR/odbc/     odbcinst.ini (the driver SQLite3, with its path on this
#               machine), odbc.ini (the system data source TalvikDemo on
#               DIR/demo.db) and an empty user-odbc.ini
#
# It needs the Debian packages sqlite3 and libsqliteodbc.  Then
#   export ODBCSYSINI=DIR/odbc ODBCINI=DIR/odbc/user-odbc.ini
# points unixODBC there for talvik-host.
set -eu

fail() { echo "make-database: $*" >&2; exit 1; }
[ $# -eq 1 ] || { echo "usage: sh $0 DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1/odbc"
dir=$(cd "$1" && pwd)

command -v sqlite3 >/dev/null 2>&1 || fail "sqlite3 is not installed (Debian package sqlite3)"
driver=$(dpkg -L libsqliteodbc 2>/dev/null | grep -m 1 '/libsqlite3odbc\.so$' || true)
if [ -z "$driver" ] || [ ! -f "$driver" ]; then
  driver=$(ls /usr/lib/*/odbc/libsqlite3odbc.so 2>/dev/null | head -n 1 || true)
fi
[ -n "$driver" ] && [ -f "$driver" ] ||
  fail "the SQLite ODBC driver libsqlite3odbc.so is not installed (Debian package libsqliteodbc)"

rm -f "$dir/demo.db"
sqlite3 "$dir/demo.db" <"$here/history.sql" || fail "cannot make $dir/demo.db"
sed "s|^Driver=/.*|Driver=$driver|" "$here/odbcinst.ini" >"$dir/odbc/odbcinst.ini"
sed "s|^Database=.*|Database=$dir/demo.db|" "$here/odbc.ini" >"$dir/odbc/odbc.ini"
: >"$dir/odbc/user-odbc.ini"
