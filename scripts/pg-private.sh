# Sourced by the cluster demo and benchmark: a private PostgreSQL server in a directory of its
# own, reachable only through its Unix socket there. As root, its programs run as "nobody", since
# PostgreSQL refuses to run as root.
# pg_private_start DIR: initdb, start, and a database "korvex"; sets pg_db to its URI.
# pg_private_stop DIR: stops the server started in DIR, if any.

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)

pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}

pg_private_start() {
  local dir=$1
  [ -x "$pg_bin/initdb" ] || { echo "PostgreSQL is missing; run 'make deps'" >&2; return 1; }
  mkdir -p "$dir"
  chmod 755 "$(dirname "$dir")"
  if [ "$(id -u)" -eq 0 ]; then chown nobody:nogroup "$dir"; fi
  (cd "$dir" && pg_as_owner "$pg_bin/initdb" -D "$dir/data" -U korvex --auth=trust -E UTF8 \
    --locale=C --no-sync >/dev/null)
  printf "listen_addresses = ''\nunix_socket_directories = '%s'\nmax_connections = 200\n" \
    "$dir" >>"$dir/data/postgresql.conf"
  [ -n "${PG_EXTRA_CONF:-}" ] && printf '%s\n' "$PG_EXTRA_CONF" >>"$dir/data/postgresql.conf"
  (cd "$dir" && pg_as_owner "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start >/dev/null)
  (cd "$dir" && pg_as_owner "$pg_bin/createdb" -h "$dir" -U korvex korvex)
  pg_db="postgresql://korvex@/korvex?host=$dir"
}

pg_private_stop() {
  local dir=$1
  [ -f "$dir/data/postmaster.pid" ] || return 0
  (cd "$dir" && pg_as_owner "$pg_bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null) || true
}
