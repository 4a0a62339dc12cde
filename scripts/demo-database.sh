#!/usr/bin/env bash
# Makes the demo's database and its ODBC configuration in a directory:
#
#   scripts/demo-database.sh DIR
#
# The work is examples/sqlite-demo/make-database.sh's, which the packages
# install with the example (see there for what DIR then holds).  Then
# `export ODBCSYSINI=DIR/odbc ODBCINI=DIR/odbc/user-odbc.ini` points unixODBC
# there.  Used by scripts/demo.sh, scripts/valgrind.sh and the reference
# host's tests.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 DIR" >&2; exit 2; }
exec sh "$(dirname "${BASH_SOURCE[0]}")/../examples/sqlite-demo/make-database.sh" "$1"
