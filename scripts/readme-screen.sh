#!/usr/bin/env bash
# Writes the live view that README.md shows from a real run: the demo
# project on a terminal of 120 columns and 40 lines (a pseudo-terminal made
# by `script`), its last screen put between the README's
# "<!-- screen of: talvik-host ARGS -->" line and the block's closing fence.
# tests/refhost/docs_test.cpp holds the README's screen against a run of the
# same command, number for number with the times left aside.
#
#   scripts/readme-screen.sh [build-dir]
#
# Needs a build of the plug-in and the host (scripts/build.sh).
set -euo pipefail
exec </dev/null

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
cd "$repo"

marker=$(grep -m1 '^<!-- screen of: talvik-host ' README.md) ||
  { echo "readme-screen: README.md has no screen block" >&2; exit 1; }
args=${marker#<!-- screen of: talvik-host }
args=${args% -->}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash scripts/demo-database.sh "$work/demo" >/dev/null
# The socket directory and the database are the run's own; the README shows
# the database's directory as scripts/demo.sh makes it.
# shellcheck disable=SC2086
ODBCSYSINI=$work/demo/odbc ODBCINI=$work/demo/odbc/user-odbc.ini XDG_RUNTIME_DIR=$work TERM=xterm \
  script -qec "stty cols 120 rows 40; '$build/host/talvik-host' $args" "$work/typescript" >/dev/null

# The last frame before the program leaves the terminal's second screen,
# without the terminal's control sequences.
python3 - "$work/typescript" "$repo" "$build" "$work/demo" >"$work/screen" <<'PY'
import re, sys
out = open(sys.argv[1], 'rb').read().decode('utf-8')
repo, build, demo = sys.argv[2:5]
leave = out.index('\x1b[?1049l')
frame = out.rindex('\x1b[H', 0, leave)
screen = out[frame + 3:leave].replace('\r', '')
screen = re.sub(r'\x1b\[[0-9;?]*[A-Za-z]', '', screen)
screen = screen.replace(build + '/', 'build/').replace(repo + '/', '').replace(demo, '.talvik-run/demo')
lines = screen.split('\n')
while lines and lines[-1] == '':
    lines.pop()
print('\n'.join(lines))
PY

# The block after the marker, replaced.
python3 - "$repo/README.md" "$marker" "$work/screen" <<'PY'
import sys
path, marker, screen = sys.argv[1], sys.argv[2], open(sys.argv[3]).read().rstrip('\n')
lines = open(path).read().split('\n')
at = lines.index(marker)
assert lines[at + 1].startswith('```'), 'the screen block does not follow its marker'
end = next(i for i in range(at + 2, len(lines)) if lines[i].startswith('```'))
lines[at + 2:end] = screen.split('\n')
open(path, 'w').write('\n'.join(lines))
PY
echo "readme-screen: README.md's screen of talvik-host $args rewritten"
