#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests, run as root on Debian with the postgresql package.
#   pgserver.sh start DIR   initdb into DIR (owned by user postgres), listen on 127.0.0.1 on a free
#                           port, make role and database logonspy with a random password, and print
#                           the shell `export` lines for LOGONSPY_TEST_PG_URL and PGPASSWORD.
#                           logonspy is no superuser: it owns the tables it makes, as a site's owner
#                           of the host's tables does, and may see and end other roles' sessions.
#                           CREATEROLE is the tests' own, for the login roles they log in as; the
#                           product never needs it (a test sets the tables up as a plain owner).
#   pgserver.sh stop DIR    stop the server at once and remove DIR.
# Only the export lines go to standard output, so `eval "$(pgserver.sh start DIR)"` works; the
# password is never on a command line. DIR must be reachable by user postgres (e.g. under /tmp).
set -euo pipefail

PGBIN=${PGBIN:-/usr/lib/postgresql/15/bin}

usage() {
  echo "usage: $0 start DIR | stop DIR" >&2
  exit 2
}

as_postgres() {
  runuser -u postgres -- "$@"
}

start() {
  local dir=$1
  [ -x "$PGBIN/initdb" ] || { echo "no PostgreSQL server binaries in $PGBIN (apt-get install postgresql)" >&2; exit 1; }
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  chown postgres:postgres "$dir"
  chmod 700 "$dir"
  cd "$dir"

  as_postgres "$PGBIN/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C \
    --auth-local=peer --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
CONF
  # Throwaway data: durability only costs time here, unless a test stops the server at once and
  # counts on what was committed before (PGSERVER_DURABLE=1).
  if [ "${PGSERVER_DURABLE:-0}" != 1 ]; then
    printf 'fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n' >>"$dir/data/postgresql.conf"
  fi

  # A free port: try random ones until the server starts on one.
  local port="" try
  for try in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    if as_postgres "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "-p $port" -w -t 30 start >/dev/null 2>&1; then
      break
    fi
    port=""
  done
  [ -n "$port" ] || { echo "the PostgreSQL server did not start:" >&2; tail -n 20 "$dir/server.log" >&2; exit 1; }

  local password
  password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=\n')
  # Through standard input, so the password shows up in no process list.
  as_postgres "$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -d postgres >/dev/null <<SQL
create role logonspy login createdb createrole password '$password';
grant pg_signal_backend, pg_read_all_stats to logonspy;
create database logonspy owner logonspy;
SQL

  echo "export LOGONSPY_TEST_PG_URL='postgresql://logonspy@127.0.0.1:$port/logonspy'"
  echo "export PGPASSWORD='$password'"
}

stop() {
  local dir=$1
  [ -d "$dir" ] || return 0
  if [ -f "$dir/data/postmaster.pid" ]; then
    (cd / && as_postgres "$PGBIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1) || true
  fi
  rm -rf "$dir"
}

[ $# -eq 2 ] || usage
case $1 in
  start) start "$2" ;;
  stop) stop "$2" ;;
  *) usage ;;
esac
