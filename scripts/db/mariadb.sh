#!/usr/bin/env bash
# Controls the private MariaDB test server.
#
#   scripts/db/mariadb.sh start|stop|kill|restart|status
#
# start    initialise the data directory if needed, start the server on
#          127.0.0.1:$TALVIK_MARIADB_PORT, create the test database and users;
#          a running server is left as it is
# stop     shut the server down cleanly
# kill     kill the server process hard (SIGKILL), as a crash would; tests use
#          it to lose the connection, then `start` to bring the server back
# restart  stop, then start
# status   exit 0 when the server runs and answers, 3 when it is stopped
#
# Tests find this script in $TALVIK_MARIADB_CTL.
DB_LOG_NAME=mariadb
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

MARIADBD=/usr/sbin/mariadbd
db_check_port_number "$TALVIK_MARIADB_PORT"

maria_paths() {
  MDIR=$(db_servers_dir)/mariadb
  DATADIR=$MDIR/data
  SOCKET=$MDIR/mysqld.sock
  PIDFILE=$MDIR/mysqld.pid
  ERRLOG=$MDIR/error.log
}

maria_pid() {
  local pid
  [[ -f "$PIDFILE" ]] || return 1
  pid=$(<"$PIDFILE")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  db_pid_alive "$pid" || return 1
  [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == mariadbd ]] || return 1
  printf '%s\n' "$pid"
}

maria_root() {
  mariadb --no-defaults --protocol=socket --socket="$SOCKET" -uroot "$@"
}

maria_ping() {
  mariadb-admin --no-defaults --protocol=socket --socket="$SOCKET" -uroot \
    --connect-timeout=2 ping >/dev/null 2>&1
}

maria_sql_text() { printf '%s' "$1" | sed "s/\\\\/\\\\\\\\/g; s/'/\\\\'/g"; }

maria_provision() {
  local db=$TALVIK_DB_NAME u p sql
  sql="CREATE DATABASE IF NOT EXISTS \`$db\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;"
  # Anonymous accounts would shadow the test users on local connections.
  sql+="DELETE FROM mysql.global_priv WHERE User='';"
  for u in "$TALVIK_DB_USER:$TALVIK_DB_PASSWORD" "$TALVIK_ENC_USER:$TALVIK_ENC_PASSWORD"; do
    p=$(maria_sql_text "${u#*:}")
    u=$(maria_sql_text "${u%%:*}")
    sql+="CREATE USER IF NOT EXISTS '$u'@'%' IDENTIFIED BY '$p';"
    sql+="ALTER USER '$u'@'%' IDENTIFIED BY '$p';"
    sql+="GRANT ALL PRIVILEGES ON \`$db\`.* TO '$u'@'%';"
    # See the sessions of the server (SHOW PROCESSLIST); killing one's own
    # sessions needs no privilege.
    sql+="GRANT PROCESS ON *.* TO '$u'@'%';"
  done
  sql+="FLUSH PRIVILEGES;"
  maria_root -e "$sql"
}

maria_start() {
  local pid i
  if pid=$(maria_pid); then
    for ((i = 0; i < 300; i++)); do
      maria_ping && { maria_provision; db_log "already running (pid $pid, 127.0.0.1:$TALVIK_MARIADB_PORT)"; return 0; }
      db_pid_alive "$pid" || break
      sleep 0.2
    done
    db_die "a server (pid $pid) holds $PIDFILE but does not answer; see $ERRLOG"
  fi
  if db_port_open "$TALVIK_MARIADB_PORT"; then
    db_die "port $TALVIK_MARIADB_PORT on 127.0.0.1 is in use by another program; stop it or choose another port with TALVIK_MARIADB_PORT"
  fi
  [[ -x "$MARIADBD" ]] || db_die "$MARIADBD not found; run scripts/install-deps.sh"

  install -d -m 0750 -o "$DB_OS_USER" -g "$DB_OS_USER" "$MDIR"
  rm -f "$PIDFILE" "$SOCKET" "$SOCKET.lock"
  if [[ ! -d "$DATADIR/mysql" ]]; then
    db_log "initialising $DATADIR"
    rm -rf "$DATADIR"
    install -d -m 0750 -o "$DB_OS_USER" -g "$DB_OS_USER" "$DATADIR"
    mariadb-install-db --no-defaults --basedir=/usr --datadir="$DATADIR" \
      --user="$DB_OS_USER" --auth-root-authentication-method=socket \
      --skip-test-db >"$MDIR/install-db.log" 2>&1 ||
      { tail -n 30 "$MDIR/install-db.log" >&2; db_die "mariadb-install-db failed (log: $MDIR/install-db.log)"; }
  fi

  db_spawn_detached "$MDIR/stdout.log" "$MARIADBD" --no-defaults \
    --user="$DB_OS_USER" --datadir="$DATADIR" --socket="$SOCKET" \
    --pid-file="$PIDFILE" --log-error="$ERRLOG" \
    --port="$TALVIK_MARIADB_PORT" --bind-address=127.0.0.1 --skip-name-resolve \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
    --max-connections=500 --innodb-buffer-pool-size=64M \
    --innodb-use-native-aio=0 --skip-log-bin
  local spawned=$!

  for ((i = 0; i < 600; i++)); do
    if maria_ping && db_port_open "$TALVIK_MARIADB_PORT"; then
      maria_provision
      db_log "started (pid $(maria_pid || echo "?"), 127.0.0.1:$TALVIK_MARIADB_PORT, data $DATADIR)"
      return 0
    fi
    if ! db_pid_alive "$spawned"; then
      tail -n 30 "$ERRLOG" >&2 2>/dev/null || true
      db_die "the server exited during start-up (log: $ERRLOG)"
    fi
    sleep 0.1
  done
  db_die "the server did not answer within 60 s (log: $ERRLOG)"
}

maria_stop() {
  local pid
  if ! pid=$(maria_pid); then
    rm -f "$PIDFILE"
    db_log "not running"
    return 0
  fi
  kill -TERM "$pid" 2>/dev/null || true
  if ! db_wait_gone "$pid" 120; then
    db_log "no clean shutdown within 120 s; killing pid $pid"
    kill -KILL "$pid" 2>/dev/null || true
    db_wait_gone "$pid" 30 || db_die "pid $pid does not go away"
  fi
  rm -f "$PIDFILE"
  db_log "stopped"
}

maria_kill() {
  local pid
  if ! pid=$(maria_pid); then
    db_log "not running"
    return 0
  fi
  kill -KILL "$pid"
  db_wait_gone "$pid" 30 || db_die "pid $pid survives SIGKILL"
  db_log "killed (pid $pid)"
}

maria_status() { db_report_status maria_pid maria_ping "$TALVIK_MARIADB_PORT"; }

db_control_main mariadb maria "${1:-}"
