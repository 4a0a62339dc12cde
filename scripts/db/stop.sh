#!/usr/bin/env bash
# Stops the test database servers; no server process stays behind.  Data
# directories and the ODBC configuration stay in the run directory for the
# next start.
DB_LOG_NAME=stop
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
db_need_root

rc=0
"$DB_SCRIPTS/mariadb.sh" stop || rc=1
"$DB_SCRIPTS/postgres.sh" stop || rc=1
exit "$rc"
