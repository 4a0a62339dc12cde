# shellcheck shell=bash
# Environment of the test database servers.  Source it from bash:
#
#   source scripts/db/env.sh
#
# Every value can be set before sourcing; what is set already is kept.  The
# servers, the ODBC configuration and the SQLite database live in the run
# directory (default <repo>/.talvik-run).  Sourcing changes nothing on disk.

_talvik_db_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

TALVIK_RUN_DIR=${TALVIK_RUN_DIR:-$(cd "$_talvik_db_scripts/../.." && pwd)/.talvik-run}
[[ "$TALVIK_RUN_DIR" == /* ]] || TALVIK_RUN_DIR=$PWD/$TALVIK_RUN_DIR
export TALVIK_RUN_DIR

# unixODBC reads odbcinst.ini and the system odbc.ini from ODBCSYSINI, and the
# user data sources from ODBCINI.
export ODBCSYSINI=${ODBCSYSINI:-$TALVIK_RUN_DIR/odbc}
export ODBCINI=${ODBCINI:-$TALVIK_RUN_DIR/odbc/user-odbc.ini}

export TALVIK_MARIADB_PORT=${TALVIK_MARIADB_PORT:-13306}
export TALVIK_POSTGRES_PORT=${TALVIK_POSTGRES_PORT:-15432}

export TALVIK_DSN_MARIADB=${TALVIK_DSN_MARIADB:-TalvikMariaDB}
export TALVIK_DSN_POSTGRES=${TALVIK_DSN_POSTGRES:-TalvikPostgres}
export TALVIK_DSN_SQLITE=${TALVIK_DSN_SQLITE:-TalvikSQLite}
export TALVIK_SQLITE_DB=${TALVIK_SQLITE_DB:-$TALVIK_RUN_DIR/sqlite/talvik.db}
# The SQLite database again, through driver sections that name SQL Server
# and Oracle: the plug-in then takes it for a database of that kind.
export TALVIK_DSN_SQLSERVER_KIND=${TALVIK_DSN_SQLSERVER_KIND:-TalvikSqlServerKind}
export TALVIK_DSN_ORACLE_KIND=${TALVIK_DSN_ORACLE_KIND:-TalvikOracleKind}
# The MariaDB server through a driver section named without a kind word
# ("MariaDB Connector": the Generic kind), and in client character sets that
# are not Unicode.
export TALVIK_DSN_MARIADB_CONNECTOR=${TALVIK_DSN_MARIADB_CONNECTOR:-TalvikMariaConnector}
export TALVIK_DSN_MARIADB_LATIN1=${TALVIK_DSN_MARIADB_LATIN1:-TalvikMariaLatin1}
export TALVIK_DSN_MARIADB_SJIS=${TALVIK_DSN_MARIADB_SJIS:-TalvikMariaSjis}
export TALVIK_DSN_MARIADB_CP932=${TALVIK_DSN_MARIADB_CP932:-TalvikMariaCp932}
export TALVIK_DSN_MARIADB_UJIS=${TALVIK_DSN_MARIADB_UJIS:-TalvikMariaUjis}

# Test accounts: the database `talvik` on both servers belongs to these.
export TALVIK_DB_NAME=${TALVIK_DB_NAME:-talvik}
export TALVIK_DB_USER=${TALVIK_DB_USER:-talvik}
export TALVIK_DB_PASSWORD=${TALVIK_DB_PASSWORD:-talvik-test-pw}
export TALVIK_ENC_USER=${TALVIK_ENC_USER:-talvik_enc}
export TALVIK_ENC_PASSWORD=${TALVIK_ENC_PASSWORD:-Secret-42!}

# Control scripts: start|stop|kill|restart|status.
export TALVIK_MARIADB_CTL=${TALVIK_MARIADB_CTL:-$_talvik_db_scripts/mariadb.sh}
export TALVIK_POSTGRES_CTL=${TALVIK_POSTGRES_CTL:-$_talvik_db_scripts/postgres.sh}

# With this set, database tests fail instead of skipping when a server or a
# data source is missing.
export TALVIK_REQUIRE_DATABASES=${TALVIK_REQUIRE_DATABASES:-1}

unset _talvik_db_scripts
