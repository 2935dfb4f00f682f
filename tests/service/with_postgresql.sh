#!/usr/bin/env bash
# Runs a command with a throw-away PostgreSQL cluster: initdb in a temporary folder, the server on a
# Unix socket in that folder only (no TCP port), stopped and removed afterwards, whatever the
# command's end. The command finds the database in OX_TEST_POSTGRES_URL, and its random password in
# PGPASSWORD (which libpq reads): the socket can then be reached from a user namespace too (the
# benchmark's), without opening the cluster to the machine's other users.
#
# PostgreSQL refuses to run as root: under root the cluster belongs to the user "nobody".
# Where the cluster cannot start (no PostgreSQL, no such user...), says why on stderr, loudly, and
# exits 77, which CTest reports as a skipped test.
#
# Usage: with_postgresql.sh COMMAND [ARGUMENTS...]
set -uo pipefail

skip() {
  echo "=====================================================================" >&2
  echo "SKIPPED: PostgreSQL tests: $*" >&2
  echo "(install Debian's postgresql package: scripts/install-deps.sh)" >&2
  echo "=====================================================================" >&2
  exit 77
}

bindir=""
for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  if [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ]; then bindir=$candidate; break; fi
done
[ -n "$bindir" ] || skip "no initdb/pg_ctl under /usr/lib/postgresql"

folder=$(mktemp -d /tmp/ox-postgresql-XXXXXX) || skip "no temporary folder"
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  id nobody >/dev/null 2>&1 || skip "running as root and there is no user 'nobody' to own the cluster"
  chown nobody "$folder" || skip "cannot give $folder to nobody"
  as_owner=(runuser -u nobody --)
fi
chmod 700 "$folder"  # until the password is set

stop() {
  "${as_owner[@]}" "$bindir/pg_ctl" -D "$folder/data" -m immediate -w -t 30 stop >/dev/null 2>&1
  rm -rf "$folder"
}
trap stop EXIT
trap 'exit 130' INT TERM

export PGPASSWORD
PGPASSWORD=$(head -c 24 /dev/urandom | base64 | tr -d '\n=+/')
printf '%s\n' "$PGPASSWORD" > "$folder/password"
[ ${#as_owner[@]} -eq 0 ] || chown nobody "$folder/password"
if ! "${as_owner[@]}" "$bindir/initdb" -D "$folder/data" -U ostrivex -A scram-sha-256 --pwfile="$folder/password" \
    -E UTF8 --no-sync >"$folder/initdb.log" 2>&1; then
  cat "$folder/initdb.log" >&2
  skip "initdb failed"
fi
rm -f "$folder/password"
mkdir -p "$folder/socket" && { [ ${#as_owner[@]} -eq 0 ] || chown nobody "$folder/socket"; }
chmod 711 "$folder" && chmod 755 "$folder/socket"
# No TCP at all; fsync off, as nothing of this cluster outlives the run.
if ! "${as_owner[@]}" "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
    -o "-c listen_addresses= -k $folder/socket -c fsync=off -c max_connections=100" start >/dev/null 2>&1; then
  cat "$folder/server.log" >&2 2>/dev/null
  skip "the server did not start"
fi
export OX_TEST_POSTGRES_URL="postgresql:///postgres?host=$folder/socket&user=ostrivex"
export OX_TEST_POSTGRES_BIN=$bindir
# A restart of the server, as an operator's or a failover's, for the tests of reconnecting.
export OX_TEST_POSTGRES_RESTART="${as_owner[*]} $bindir/pg_ctl -D $folder/data -w -t 60 -m fast restart >/dev/null 2>&1"
"$@"
