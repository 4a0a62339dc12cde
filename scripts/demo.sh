#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-in and the
# reference host (nothing else: scripts/test.sh builds the tests in the same
# build directory), makes the demo's SQLite database with a little process
# history, and runs the reference host on the demo project
# (examples/sqlite-demo) for about ten seconds: on a terminal with its live
# view, otherwise with plain lines; then it prints a summary.
set -euo pipefail
exec </dev/null

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

bash scripts/install-deps.sh
TALVIK_BUILD_TARGETS="talvik talvik-host" bash scripts/build.sh "$repo/build"

# shellcheck source=db/env.sh
source scripts/db/env.sh
demo_dir=$TALVIK_RUN_DIR/demo
bash scripts/demo-database.sh "$demo_dir"
export ODBCSYSINI=$demo_dir/odbc ODBCINI=$demo_dir/odbc/user-odbc.ini

echo "demo: replaying the process history in $demo_dir/demo.db for 10 s"
exec "$repo/build/host/talvik-host" run examples/sqlite-demo/demo.toml --for 10 --trace "${TALVIK_DEMO_TRACE:-warning}"
