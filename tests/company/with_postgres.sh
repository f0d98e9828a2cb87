#!/usr/bin/env bash
# Runs a command against a PostgreSQL server of its own: initdb into a
# temporary folder owned by postgres (initdb refuses root), a private socket
# folder and port, password logins only; the server is stopped and the folder
# removed when the command ends, whatever its end.
#   with_postgres.sh COMMAND [ARGS...]
# The command finds the server in KELMAR_PG_PORT (127.0.0.1), KELMAR_PG_SOCKET,
# KELMAR_PG_DATA, KELMAR_PG_CTL (pg_ctl as postgres, with the start options)
# and the superuser kelmar_admin's password in KELMAR_PG_ADMIN_PASSWORD.
set -euo pipefail

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$pgbin" ] || ! id postgres >/dev/null 2>&1; then
  echo "with_postgres: нет сервера PostgreSQL (scripts/setup-deps.sh ставит пакет postgresql)" >&2
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "with_postgres: нужен root (initdb запускается от имени postgres через runuser)" >&2
  exit 1
fi

root=$(mktemp -d /tmp/kelmar-pg.XXXXXX)
stop() {
  runuser -u postgres -- "$pgbin/pg_ctl" -D "$root/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$root"
}
trap stop EXIT
trap 'exit 130' INT TERM HUP
chown postgres: "$root"
chmod 700 "$root"
password="admin-$RANDOM$RANDOM"
printf '%s\n' "$password" >"$root/pw"
chown postgres: "$root/pw"
(cd "$root" && runuser -u postgres -- "$pgbin/initdb" -D "$root/data" -U kelmar_admin --pwfile="$root/pw" \
  --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$root/initdb.log" 2>&1) || {
  cat "$root/initdb.log" >&2
  exit 1
}

# fsync off: a test server, no machine crash to survive. Commits stay
# synchronous: a push marks what the server confirmed, and an immediate stop
# must not take a confirmed batch back.
# A free port: the server itself says when one is taken; a few tries.
started=
for _ in 1 2 3 4 5 6 7 8; do
  port=$((20000 + RANDOM % 30000))
  opts="-p $port -k $root -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off"
  ctl="runuser -u postgres -- $pgbin/pg_ctl -D $root/data -l $root/server.log -w -t 60"
  if (cd "$root" && $ctl -o "$opts" start >/dev/null); then
    started=1
    break
  fi
done
if [ -z "$started" ]; then
  cat "$root/server.log" >&2 || true
  echo "with_postgres: сервер PostgreSQL не запустился" >&2
  exit 1
fi

export KELMAR_PG_PORT=$port KELMAR_PG_SOCKET=$root KELMAR_PG_DATA=$root/data
export KELMAR_PG_CTL="$ctl -o '$opts'" KELMAR_PG_ADMIN_PASSWORD=$password
unset PGHOST PGPORT PGUSER PGDATABASE PGPASSWORD PGPASSFILE PGSERVICE PGSSLMODE
"$@"
