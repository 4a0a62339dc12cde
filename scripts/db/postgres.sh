#!/usr/bin/env bash
# Controls the private PostgreSQL test server (its own cluster).
#
#   scripts/db/postgres.sh start|stop|kill|restart|status
#
# start    create the cluster if needed, start it on
#          127.0.0.1:$TALVIK_POSTGRES_PORT, create the test database and users;
#          a running server is left as it is
# stop     fast shutdown (sessions are ended)
# kill     kill the postmaster and its backends hard (SIGKILL)
# immediate  immediate shutdown (pg_ctl -m immediate): no checkpoint, the
#          sessions cut off; the next start recovers from the log
# restart  stop, then start
# status   exit 0 when the server runs and answers, 3 when it is stopped
#
# Tests find this script in $TALVIK_POSTGRES_CTL.
DB_LOG_NAME=postgres
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

PGBIN=/usr/lib/postgresql/15/bin
db_check_port_number "$TALVIK_POSTGRES_PORT"

pg_paths() {
  PDIR=$(db_servers_dir)/postgres
  PGDATA_DIR=$PDIR/data
  SOCKDIR=$PDIR
  PGLOG=$PDIR/server.log
}

# The postmaster's pid, from the first line of postmaster.pid, if it runs.
pg_pid() {
  local pid
  [[ -f "$PGDATA_DIR/postmaster.pid" ]] || return 1
  pid=$(head -n 1 "$PGDATA_DIR/postmaster.pid" 2>/dev/null)
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  db_pid_alive "$pid" || return 1
  [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == postgres ]] || return 1
  printf '%s\n' "$pid"
}

pg_psql() {
  psql -X -q -v ON_ERROR_STOP=1 -h "$SOCKDIR" -p "$TALVIK_POSTGRES_PORT" -U postgres "$@"
}

pg_ready() {
  "$PGBIN/pg_isready" -q -h "$SOCKDIR" -p "$TALVIK_POSTGRES_PORT" -U postgres -d postgres -t 2 >/dev/null 2>&1
}

pg_sql_text() { printf '%s' "$1" | sed "s/'/''/g"; }

pg_provision() {
  local u p db
  db=$(pg_sql_text "$TALVIK_DB_NAME")
  for u in "$TALVIK_DB_USER:$TALVIK_DB_PASSWORD" "$TALVIK_ENC_USER:$TALVIK_ENC_PASSWORD"; do
    p=$(pg_sql_text "${u#*:}")
    u=$(pg_sql_text "${u%%:*}")
    pg_psql -d postgres <<SQL
SELECT format('CREATE ROLE %I LOGIN', '$u')
 WHERE NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '$u') \gexec
SELECT format('ALTER ROLE %I LOGIN PASSWORD %L', '$u', '$p') \gexec
SQL
  done
  u=$(pg_sql_text "$TALVIK_DB_USER")
  pg_psql -d postgres <<SQL
SELECT format('CREATE DATABASE %I OWNER %I ENCODING ''UTF8''', '$db', '$u')
 WHERE NOT EXISTS (SELECT FROM pg_database WHERE datname = '$db') \gexec
SELECT format('GRANT ALL ON DATABASE %I TO %I', '$db', '$(pg_sql_text "$TALVIK_ENC_USER")') \gexec
SQL
  # Both test users may create objects in the database's public schema.
  pg_psql -d "$TALVIK_DB_NAME" <<SQL
SELECT format('GRANT ALL ON SCHEMA public TO %I', '$(pg_sql_text "$TALVIK_ENC_USER")') \gexec
SQL
}

pg_start() {
  local pid
  if pid=$(pg_pid); then
    "$PGBIN/pg_isready" -q -h "$SOCKDIR" -p "$TALVIK_POSTGRES_PORT" -U postgres -d postgres -t 60 ||
      db_die "a server (pid $pid) runs on $PGDATA_DIR but does not answer; see $PGLOG"
    pg_provision
    db_log "already running (pid $pid, 127.0.0.1:$TALVIK_POSTGRES_PORT)"
    return 0
  fi
  if db_port_open "$TALVIK_POSTGRES_PORT"; then
    db_die "port $TALVIK_POSTGRES_PORT on 127.0.0.1 is in use by another program; stop it or choose another port with TALVIK_POSTGRES_PORT"
  fi
  [[ -x "$PGBIN/initdb" ]] || db_die "$PGBIN/initdb not found; run scripts/install-deps.sh"

  install -d -m 0750 -o "$DB_OS_USER" -g "$DB_OS_USER" "$PDIR"
  # A postmaster that was killed leaves its pid file and socket lock behind;
  # the server would refuse to start while their pid still names a process,
  # which a zombie (an orphan that init has not reaped yet) does.  Nothing
  # of this cluster runs now, and its socket directory is its own.
  rm -f "$PGDATA_DIR/postmaster.pid" "$SOCKDIR"/.s.PGSQL.*
  if [[ ! -f "$PGDATA_DIR/PG_VERSION" ]]; then
    db_log "creating the cluster in $PGDATA_DIR"
    rm -rf "$PGDATA_DIR"
    db_as_user "$PGBIN/initdb" -D "$PGDATA_DIR" -U postgres -E UTF8 --locale=C.UTF-8 \
      --auth-local=trust --auth-host=scram-sha-256 >"$PDIR/initdb.log" 2>&1 ||
      { tail -n 30 "$PDIR/initdb.log" >&2; db_die "initdb failed (log: $PDIR/initdb.log)"; }
  fi

  # pg_ctl puts the postmaster in its own session with its output on the
  # log; the descriptor cleanup keeps the caller's pipes and locks out of it.
  db_spawn_detached "$PDIR/pg_ctl.log" runuser -u "$DB_OS_USER" -- \
    "$PGBIN/pg_ctl" -D "$PGDATA_DIR" -l "$PGLOG" -w -t 60 \
    -o "-p $TALVIK_POSTGRES_PORT -c listen_addresses=127.0.0.1 -c unix_socket_directories=$SOCKDIR -c max_connections=200" \
    start
  local spawned=$!
  if ! wait "$spawned"; then
    tail -n 15 "$PGLOG" >&2 2>/dev/null || true
    db_die "the server did not start (logs: $PGLOG, $PDIR/pg_ctl.log)"
  fi
  pg_ready || db_die "the server started but does not answer (log: $PGLOG)"
  pg_provision
  db_log "started (pid $(pg_pid || echo "?"), 127.0.0.1:$TALVIK_POSTGRES_PORT, data $PGDATA_DIR)"
}

# All processes of the cluster: the postmaster and its children.
pg_cluster_pids() {
  printf '%s\n' "$1"
  ps -o pid= --ppid "$1" 2>/dev/null | tr -d ' ' || true
}

pg_stop() {
  local pid
  if ! pid=$(pg_pid); then
    db_log "not running"
    return 0
  fi
  local pids
  mapfile -t pids < <(pg_cluster_pids "$pid")
  db_as_user "$PGBIN/pg_ctl" -D "$PGDATA_DIR" -m fast -w -t 120 stop >/dev/null ||
    { db_log "no clean shutdown; killing"; kill -KILL "${pids[@]}" 2>/dev/null || true; }
  for pid in "${pids[@]}"; do
    db_wait_gone "$pid" 30 || db_die "pid $pid does not go away"
  done
  db_log "stopped"
}

pg_kill() {
  local pid pids
  if ! pid=$(pg_pid); then
    db_log "not running"
    return 0
  fi
  mapfile -t pids < <(pg_cluster_pids "$pid")
  kill -KILL "${pids[@]}" 2>/dev/null || true
  for p in "${pids[@]}"; do
    db_wait_gone "$p" 30 || db_die "pid $p survives SIGKILL"
  done
  rm -f "$PGDATA_DIR/postmaster.pid" "$SOCKDIR"/.s.PGSQL.*
  db_log "killed (pid $pid and its backends)"
}

pg_immediate() {
  local pid pids
  if ! pid=$(pg_pid); then
    db_log "not running"
    return 0
  fi
  mapfile -t pids < <(pg_cluster_pids "$pid")
  db_as_user "$PGBIN/pg_ctl" -D "$PGDATA_DIR" -m immediate -w -t 60 stop >/dev/null ||
    { db_log "no immediate shutdown; killing"; kill -KILL "${pids[@]}" 2>/dev/null || true; }
  for p in "${pids[@]}"; do
    db_wait_gone "$p" 30 || db_die "pid $p does not go away"
  done
  db_log "immediate shutdown (pid $pid)"
}

pg_status() { db_report_status pg_pid pg_ready "$TALVIK_POSTGRES_PORT"; }

db_control_main postgres pg "${1:-}"
