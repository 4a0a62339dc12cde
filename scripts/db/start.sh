#!/usr/bin/env bash
# Starts the test database servers (MariaDB, PostgreSQL), prepares the SQLite
# database, writes the ODBC configuration into the run directory and checks
# that every data source accepts the test credentials.  Servers that run
# already are left running, so calling it again is harmless.
#
# Afterwards `source scripts/db/env.sh` gives a shell the environment of the
# tests (ODBCSYSINI, ODBCINI, TALVIK_DSN_*, credentials, ports).
DB_LOG_NAME=start
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
db_need_root

[[ "$TALVIK_MARIADB_PORT" != "$TALVIK_POSTGRES_PORT" ]] ||
  db_die "TALVIK_MARIADB_PORT and TALVIK_POSTGRES_PORT are both $TALVIK_MARIADB_PORT"

"$DB_SCRIPTS/mariadb.sh" start
"$DB_SCRIPTS/postgres.sh" start

# SQLite: one database file; the driver creates nothing by itself.
mkdir -p "$(dirname "$TALVIK_SQLITE_DB")"
sqlite3 "$TALVIK_SQLITE_DB" 'PRAGMA user_version;' >/dev/null ||
  db_die "cannot create $TALVIK_SQLITE_DB"


maria_lib=$(driver_library odbc-mariadb libmaodbc.so)
pg_lib=$(driver_library odbc-postgresql psqlodbcw.so)
sqlite_lib=$(driver_library libsqliteodbc libsqlite3odbc.so)

# The MariaDB server again: through a driver section whose name carries no
# kind word (the Generic kind, which reads statements as the server the
# driver names), and with the client character sets that are not Unicode.
maria_charset_sources() {
  local dsn charset
  printf '\n[%s]\nDescription=Talvik test database on MariaDB, Generic by its driver name\n' "$TALVIK_DSN_MARIADB_CONNECTOR"
  printf 'Driver=MariaDB Connector\nSERVER=127.0.0.1\nPORT=%s\nDATABASE=%s\nCHARSET=utf8mb4\n' \
    "$TALVIK_MARIADB_PORT" "$TALVIK_DB_NAME"
  printf 'CONN_TIMEOUT=5\nREAD_TIMEOUT=30\n'
  for pair in "$TALVIK_DSN_MARIADB_LATIN1:latin1" "$TALVIK_DSN_MARIADB_SJIS:sjis" \
    "$TALVIK_DSN_MARIADB_CP932:cp932" "$TALVIK_DSN_MARIADB_UJIS:ujis"; do
    dsn=${pair%%:*}
    charset=${pair##*:}
    printf '\n[%s]\nDescription=Talvik test database on MariaDB in %s\n' "$dsn" "$charset"
    printf 'Driver=MySQL (MariaDB Connector)\nSERVER=127.0.0.1\nPORT=%s\nDATABASE=%s\nCHARSET=%s\n' \
      "$TALVIK_MARIADB_PORT" "$TALVIK_DB_NAME" "$charset"
    printf 'CONN_TIMEOUT=5\nREAD_TIMEOUT=30\n'
  done
}

mkdir -p "$ODBCSYSINI"
# Data sources name their driver by its section here (the plug-in tells the
# database kind from that name).  DontDLClose keeps a driver loaded after its
# last connection closes: unloading and reloading them is not safe.
cat >"$ODBCSYSINI/odbcinst.ini.new" <<INI
[ODBC]
Trace=No

[MySQL (MariaDB Connector)]
Description=MariaDB Connector/ODBC
Driver=$maria_lib
DontDLClose=1

[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver (Unicode)
Driver=$pg_lib
DontDLClose=1

[MariaDB Connector]
Description=MariaDB Connector/ODBC under a name without a kind word
Driver=$maria_lib
DontDLClose=1

[SQLite3]
Description=SQLite3 ODBC driver
Driver=$sqlite_lib
DontDLClose=1

[SQL Server (SQLite driver)]
Description=SQLite3 ODBC driver under a SQL Server name
Driver=$sqlite_lib
DontDLClose=1

[Oracle (SQLite driver)]
Description=SQLite3 ODBC driver under an Oracle name
Driver=$sqlite_lib
DontDLClose=1
INI
mv -f "$ODBCSYSINI/odbcinst.ini.new" "$ODBCSYSINI/odbcinst.ini"

# System data sources.  No credentials here: the tests pass user and
# password when they connect.  MariaDB Connector/ODBC ignores the ODBC login
# time-out: against a server that accepts but never answers, a connect hangs
# for minutes unless CONN_TIMEOUT bounds it (5 s); READ_TIMEOUT bounds one
# wait for an answer during a session (30 s, above the tests' longest
# statement) and WRITE_TIMEOUT each send.  psqlODBC hands pqopt to libpq:
# keepalives and tcp_user_timeout end a session whose host or network is
# gone (docs/troubleshooting.md, "Driver time-outs").
cat >"$ODBCSYSINI/odbc.ini.new" <<INI
[$TALVIK_DSN_MARIADB]
Description=Talvik test database on MariaDB
Driver=MySQL (MariaDB Connector)
SERVER=127.0.0.1
PORT=$TALVIK_MARIADB_PORT
DATABASE=$TALVIK_DB_NAME
CHARSET=utf8mb4
CONN_TIMEOUT=5
READ_TIMEOUT=30
WRITE_TIMEOUT=30

[$TALVIK_DSN_POSTGRES]
Description=Talvik test database on PostgreSQL
Driver=PostgreSQL Unicode
Servername=127.0.0.1
Port=$TALVIK_POSTGRES_PORT
Database=$TALVIK_DB_NAME
SSLmode=disable
pqopt=keepalives_idle=10 keepalives_interval=5 keepalives_count=3 tcp_user_timeout=30000

[$TALVIK_DSN_SQLITE]
Description=Talvik test database on SQLite
Driver=SQLite3
Database=$TALVIK_SQLITE_DB
Timeout=10000

[$TALVIK_DSN_SQLSERVER_KIND]
Description=Talvik test database on SQLite, taken for SQL Server
Driver=SQL Server (SQLite driver)
Database=$TALVIK_SQLITE_DB
Timeout=10000

[$TALVIK_DSN_ORACLE_KIND]
Description=Talvik test database on SQLite, taken for Oracle
Driver=Oracle (SQLite driver)
Database=$TALVIK_SQLITE_DB
Timeout=10000
$(maria_charset_sources)
INI
mv -f "$ODBCSYSINI/odbc.ini.new" "$ODBCSYSINI/odbc.ini"

# The user data sources start empty; tests that need one write it here.
: >"$ODBCINI"

for dsn in "$TALVIK_DSN_MARIADB" "$TALVIK_DSN_POSTGRES" "$TALVIK_DSN_SQLITE" "$TALVIK_DSN_MARIADB_CONNECTOR" \
  "$TALVIK_DSN_MARIADB_LATIN1" "$TALVIK_DSN_MARIADB_SJIS" "$TALVIK_DSN_MARIADB_CP932" "$TALVIK_DSN_MARIADB_UJIS" \
  "$TALVIK_DSN_SQLSERVER_KIND" "$TALVIK_DSN_ORACLE_KIND"; do
  ((${#dsn} < 30)) || db_die "data source name '$dsn' has 30 or more characters"
done

# Connect through unixODBC exactly as the tests do.
check_dsn() {
  local dsn=$1 user=$2 password=$3 out
  if ! out=$(printf 'SELECT 42\n' | isql -b -v "$dsn" "$user" "$password" 2>&1) ||
    ! grep -q '42' <<<"$out"; then
    printf '%s\n' "$out" >&2
    db_die "cannot connect to data source $dsn as $user"
  fi
  db_log "data source $dsn: connected as ${user:-(no user)}"
}
check_dsn "$TALVIK_DSN_MARIADB" "$TALVIK_DB_USER" "$TALVIK_DB_PASSWORD"
check_dsn "$TALVIK_DSN_MARIADB" "$TALVIK_ENC_USER" "$TALVIK_ENC_PASSWORD"
check_dsn "$TALVIK_DSN_POSTGRES" "$TALVIK_DB_USER" "$TALVIK_DB_PASSWORD"
check_dsn "$TALVIK_DSN_SQLITE" "" ""
check_dsn "$TALVIK_DSN_SQLSERVER_KIND" "" ""
check_dsn "$TALVIK_DSN_ORACLE_KIND" "" ""
for dsn in "$TALVIK_DSN_MARIADB_CONNECTOR" "$TALVIK_DSN_MARIADB_LATIN1" "$TALVIK_DSN_MARIADB_SJIS" \
  "$TALVIK_DSN_MARIADB_CP932" "$TALVIK_DSN_MARIADB_UJIS"; do
  check_dsn "$dsn" "$TALVIK_DB_USER" "$TALVIK_DB_PASSWORD"
done

db_log "ready; ODBCSYSINI=$ODBCSYSINI"
