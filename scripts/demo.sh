#!/usr/bin/env bash
# The main job: installs what is missing, builds Talvik and runs the
# reference host, which loads the plug-in and plays the gateway.
set -euo pipefail
exec </dev/null

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

bash scripts/install-deps.sh
bash scripts/build.sh "$repo/build"

host=$repo/build/host/talvik-host
if [[ -x "$host" ]]; then
  echo "demo: running $host"
  exec "$host"
fi
echo "demo: the reference host ($host) is not part of this build yet;" \
  "the plug-in is at $repo/build/libtalvik.so"
