# shellcheck shell=bash
# Helpers shared by the database control scripts; sourced, not run.

set -euo pipefail
exec </dev/null

DB_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=env.sh
source "$DB_SCRIPTS/env.sh"

# The servers run as this system user: both refuse to run as root.
DB_OS_USER=talvikdb
DB_OS_HOME=/var/lib/talvikdb

db_log() { printf '%s: %s\n' "${DB_LOG_NAME:-db}" "$*"; }
db_die() { printf '%s: ERROR: %s\n' "${DB_LOG_NAME:-db}" "$*" >&2; exit 1; }

db_need_root() {
  [[ $(id -u) -eq 0 ]] || db_die "the test database servers are managed as root (they run as user $DB_OS_USER)"
}

db_ensure_os_user() {
  if ! id -u "$DB_OS_USER" >/dev/null 2>&1; then
    useradd --system --user-group --home-dir "$DB_OS_HOME" --no-create-home \
      --shell /usr/sbin/nologin --comment "Talvik test database servers" "$DB_OS_USER"
    db_log "created system user $DB_OS_USER" >&2
  fi
  install -d -m 0755 -o "$DB_OS_USER" -g "$DB_OS_USER" "$DB_OS_HOME"
}

db_as_user() { runuser -u "$DB_OS_USER" -- "$@"; }

# The servers' own directories (data, sockets, logs).  They sit in
# <run>/servers when the server user can reach the run directory and the
# socket paths stay short; otherwise (a checkout under /root, a deep path)
# <run>/servers is a link to a directory below the server user's home.  The
# choice is made once and kept.
db_servers_dir() {
  local link=$TALVIK_RUN_DIR/servers target
  if [[ ! -e "$link" && ! -L "$link" ]]; then
    mkdir -p "$TALVIK_RUN_DIR"
    db_ensure_os_user
    local real
    real=$(readlink -f "$TALVIK_RUN_DIR")
    if ((${#real} <= 60)) && db_as_user test -x "$real"; then
      install -d -m 0755 -o "$DB_OS_USER" -g "$DB_OS_USER" "$link"
    else
      target=$DB_OS_HOME/run-$(printf '%s' "$real" | cksum | cut -d' ' -f1)
      install -d -m 0755 -o "$DB_OS_USER" -g "$DB_OS_USER" "$target"
      ln -sfn "$target" "$link"
    fi
  fi
  readlink -f "$link"
}

# True when something accepts TCP connections on 127.0.0.1:<port>.
db_port_open() {
  timeout 3 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1"' _ "$1" 2>/dev/null
}

db_check_port_number() {
  [[ "$1" =~ ^[0-9]+$ ]] && (($1 > 0 && $1 < 65536)) || db_die "bad port number '$1'"
}

# Runs a server in the background, detached from the caller: own session,
# standard streams on a log file, no other inherited descriptors (a test that
# restarts the server must not leave its output pipe or a lock held open by
# the daemon).
db_spawn_detached() {
  local log=$1
  shift
  (
    for fd_path in /proc/$BASHPID/fd/*; do
      fd=${fd_path##*/}
      ((fd > 2)) && eval "exec $fd>&-" 2>/dev/null || true
    done
    exec setsid "$@" </dev/null >>"$log" 2>&1
  ) &
}

# Serialises the control scripts per server (flock on a file in the run dir).
db_lock() {
  mkdir -p "$TALVIK_RUN_DIR"
  exec 9>"$TALVIK_RUN_DIR/.$1.lock"
  flock -w 300 9 || db_die "could not lock $TALVIK_RUN_DIR/.$1.lock"
}

# True while the process exists and is not a zombie (an exited daemon stays a
# zombie until its parent, often init, reaps it).
db_pid_alive() {
  local stat
  [[ -n "${1:-}" && -r /proc/$1/stat ]] || return 1
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ -n "$stat" && "${stat:0:1}" != Z ]]
}

# Waits until the process is gone (up to $2 seconds); 0 when gone.
db_wait_gone() {
  local pid=$1 limit=$2 i
  for ((i = 0; i < limit * 10; i++)); do
    db_pid_alive "$pid" || return 0
    sleep 0.1
  done
  return 1
}

# The driver library of a package: from the package's file list, else from
# the multiarch ODBC directory.
driver_library() {
  local pkg=$1 name=$2 path
  path=$(dpkg -L "$pkg" 2>/dev/null | grep -m 1 "/$name\$" || true)
  if [[ -z "$path" || ! -f "$path" ]]; then
    path=$(compgen -G "/usr/lib/*/odbc/$name" | head -n 1 || true)
  fi
  [[ -n "$path" && -f "$path" ]] || db_die "ODBC driver $name (package $pkg) not found; run scripts/install-deps.sh"
  printf '%s\n' "$path"
}

# The status command of a server control script: 0 when the server's process
# runs ($1 prints its pid) and the server answers ($2), 3 when it is stopped.
db_report_status() {
  local db_pid_of=$1 db_answers=$2 db_port=$3 pid
  if pid=$("$db_pid_of") && "$db_answers"; then
    db_log "running (pid $pid, 127.0.0.1:$db_port)"
    return 0
  fi
  db_log "stopped"
  return 3
}

# The command line of a server control script ($3: start, stop, kill,
# restart or status), run under the lock of server $1 by the script's own
# functions <$2>_paths, <$2>_start, _stop, _kill and _status; restart is a
# stop, then a start.
db_control_main() {
  local db_server=$1 db_prefix=$2 db_command=${3:-}
  case "$db_command" in
    start | stop | kill | restart) db_need_root ;;
    immediate) declare -F "${db_prefix}_immediate" >/dev/null || { printf '%s has no immediate shutdown\n' "$0" >&2; exit 2; }
      db_need_root ;;
    status) ;;
    *) printf 'usage: %s start|stop|kill|restart|status\n' "$0" >&2; exit 2 ;;
  esac
  db_lock "$db_server"
  "${db_prefix}_paths"
  case "$db_command" in
    restart) "${db_prefix}_stop"; "${db_prefix}_start" ;;
    *) "${db_prefix}_$db_command" ;;
  esac
}
