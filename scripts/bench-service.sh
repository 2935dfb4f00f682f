#!/usr/bin/env bash
# The maker's service under load, release build, SQLite on the data folder's disk, loopback only
# (in a network namespace of its own where the machine allows one). Prints, beside the goals:
# version checks/s and feedback POSTs/s at concurrency 1, 8 and 64 (bounded counts), the p99 of a
# POST while the page is read without pause, and the page's time over 10^6 reports; then the same
# loads on two instances sharing a throw-away PostgreSQL cluster (tests/service/with_postgresql.sh,
# started before the namespace, reached on its Unix socket), where one can start.
#   scripts/bench-service.sh            (OX_BENCH_REPORTS=N for another store size)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${OX_TEST_POSTGRES_URL:-}" ] && [ "${OX_BENCH_POSTGRES:-}" != tried ]; then
  export OX_BENCH_POSTGRES=tried
  status=0
  "$root/tests/service/with_postgresql.sh" "$0" "$@" || status=$?
  [ "$status" -ne 77 ] && exit "$status"  # 77: no cluster, measured without it below
fi
if [ "${OX_BENCH_NAMESPACE:-}" != 1 ] && unshare --net --map-root-user true 2>/dev/null; then
  exec env OX_BENCH_NAMESPACE=1 unshare --net --map-root-user sh -c 'ip link set lo up && exec "$@"' sh "$0" "$@"
fi
(
  cd "$root"
  scripts/build-sqlite.sh >/dev/null
  cmake --preset service-release >/dev/null
  cmake --build build/service-release --target ostrivex_service service_bench -j "${OX_JOBS:-2}" >/dev/null
)
service="$root/build/service-release/service/ostrivex-service"
load="$root/build/service-release/bin/service_bench"
reports=${OX_BENCH_REPORTS:-1000000}
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

key=$(head -c 32 /dev/urandom | base64 | tr -d '\n=+/')
printf '%s\n' "$key" > "$work/admin.key"
# A report as the program sends it: a few KB of scan log, every character %-encoded or kept.
python3 - "$work/feedback.body" <<'PY'
import sys
text = ''.join('Scan line %d: C:\\Windows\\System32\\drivers\\file%d.sys OK\r\n' % (i, i) for i in range(40))
def enc(s):
    return ''.join(c if c.isascii() and (c.isalnum() or c in "~!*()'") else '%%%02x' % ord(c) for c in s)
fields = [('text', text), ('OS', 'Windows Seven'), ('BITS', '64 bits'), ('LANG', 'English'), ('VER', '8.5.1'),
          ('INFECTION', 'Rogue|Zeroaccess'), ('IMPORTANT', 'ROGUE')]
open(sys.argv[1], 'w').write('&'.join(k + '=' + enc(v) for k, v in fields))
PY

start_service() {
  "$service" --listen 127.0.0.1:0 --data "$work/data" --admin-key-file "$work/admin.key" \
    --requests-per-minute 4000000000 --version-checks-per-minute 4000000000 --connections-per-address 3600 \
    --access-log /dev/null > "$work/stdout" 2> "$work/stderr" &
  pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/stdout")
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "the service did not start: $(cat "$work/stderr")" >&2
  exit 1
}
stop_service() {
  kill "$pid"
  wait "$pid" || true
  pid=""
}

row() {  # label goal figures ("req/s p50 p99 failures")
  set -- "$1" "$2" $3
  printf '%-34s %10s/s  p50 %7s ms  p99 %7s ms  failed %4s   goal %s\n' "$1" "$3" "$4" "$5" "$6" "$2"
}

# LABEL COUNT: feedback POSTs, 8 at a time, while the page is read without pause.
posts_while_the_page_is_read() {
  "$load" "$port" 1 1000000 GET /Ostrivex/admin "Authorization: Bearer $key" > /dev/null &
  local reader=$!
  row "$1" "p99 < 100 ms" \
    "$("$load" "$port" 8 "$2" POST /Ostrivex/AutoFeedback.php application/x-www-form-urlencoded "$work/feedback.body")"
  kill "$reader" 2>/dev/null
  wait "$reader" 2>/dev/null || true
}

start_service
echo "== ostrivex-service (service-release) on 127.0.0.1, SQLite in $(df --output=fstype "$work" | tail -1), $(nproc) cores"
for c in 1 8 64; do
  row "version checks, concurrency $c" ">= 10000 checks/s" "$("$load" "$port" "$c" 20000 GET /Ostrivex/version.txt)"
done
for c in 1 8 64; do
  row "feedback POSTs, concurrency $c" ">= 1000 reports/s" \
    "$("$load" "$port" "$c" 3000 POST /Ostrivex/AutoFeedback.php application/x-www-form-urlencoded "$work/feedback.body")"
done
posts_while_the_page_is_read "feedback POSTs while the page is read" 3000
stop_service

# A store of $reports reports over the last 14 days, written straight into the file with its
# counts per day and family as the service keeps them.
python3 - "$work/data/ostrivex-service.sqlite" "$reports" <<'PY'
import datetime, random, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
count = int(sys.argv[2])
families = ['Family%02d' % i for i in range(30)]
today = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
random.seed(1)
counts = {}
def rows():
    for i in range(count):
        when = today - datetime.timedelta(seconds=int(14 * 86400 * (count - i) / count))
        time = when.strftime('%Y-%m-%dT%H:%M:%SZ')
        names = sorted(set(random.sample(families, random.randint(0, 3))))
        for name in names:
            counts[(time[:10], name)] = counts.get((time[:10], name), 0) + 1
        yield (time, '10.0.%d.%d' % (i // 256 % 256, i % 256), 'Scan report %d ' % i + 'x' * 100, 'Windows Seven',
               '64 bits', 'English', '8.5.1', '|'.join(names), 'ROGUE')
with db:
    db.executemany('INSERT INTO feedback (time, peer, text, os, bits, lang, ver, infection, important)'
                   ' VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)', rows())
    db.executemany('INSERT INTO family_days (day, family, reports) VALUES (?, ?, ?) ON CONFLICT (day, family)'
                   ' DO UPDATE SET reports = reports + excluded.reports', [(d, f, n) for (d, f), n in counts.items()])
print('store: %d reports' % db.execute('SELECT count(*) FROM feedback').fetchone()[0])
db.close()
PY
start_service
row "the page, $reports reports" "< 200 ms" "$("$load" "$port" 1 50 GET /Ostrivex/admin "Authorization: Bearer $key")"
row "the page, $reports reports, 365 days" "< 200 ms" \
  "$("$load" "$port" 1 50 GET "/Ostrivex/admin?days=365" "Authorization: Bearer $key")"
posts_while_the_page_is_read "POSTs while the page is read ($reports)" 2000
stop_service

if [ -z "${OX_TEST_POSTGRES_URL:-}" ]; then
  echo "(PostgreSQL: no throw-away cluster could start, nothing measured)"
  exit 0
fi

# Two instances on one database, as behind a proxy: each load is split between them, and a row
# sums their rates and failures and keeps the slower percentiles.
pg_pids=()
pg_ports=()
for n in 1 2; do
  "$service" --listen 127.0.0.1:0 --data "$work/shared" --database "$OX_TEST_POSTGRES_URL" \
    --admin-key-file "$work/admin.key" --requests-per-minute 4000000000 --version-checks-per-minute 4000000000 \
    --connections-per-address 3600 --access-log /dev/null --error-log "$work/error-$n.log" \
    > "$work/stdout-$n" 2> "$work/stderr-$n" &
  pg_pids+=($!)
  for _ in $(seq 100); do
    p=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/stdout-$n")
    [ -n "$p" ] && break
    sleep 0.1
  done
  [ -n "$p" ] || { echo "instance $n did not start: $(cat "$work/stderr-$n")" >&2; exit 1; }
  pg_ports+=("$p")
done
stop_instances() {
  kill "${pg_pids[@]}" 2>/dev/null || true
  wait "${pg_pids[@]}" 2>/dev/null || true
}
trap 'stop_instances; cleanup' EXIT

both() {  # CONCURRENCY COUNT METHOD PATH [ARGS...]: the load split over the two instances
  local c=$1 count=$2
  shift 2
  if [ "$c" -eq 1 ]; then
    "$load" "${pg_ports[0]}" 1 "$count" "$@"
    return
  fi
  "$load" "${pg_ports[0]}" $((c / 2)) $((count / 2)) "$@" > "$work/load-1" &
  local first=$!
  "$load" "${pg_ports[1]}" $((c / 2)) $((count / 2)) "$@" > "$work/load-2"
  wait "$first"
  awk '{ rate += $1; if ($2 > p50) p50 = $2; if ($3 > p99) p99 = $3; failed += $4 }
       END { printf "%.0f %s %s %d\n", rate, p50, p99, failed }' "$work/load-1" "$work/load-2"
}

echo "== two instances on PostgreSQL $(psql --version 2>/dev/null | awk '{print $3}') (Unix socket, throw-away cluster, fsync off)"
for c in 1 8 64; do
  row "version checks, concurrency $c" ">= 10000 checks/s" "$(both "$c" 20000 GET /Ostrivex/version.txt)"
done
for c in 1 8 64; do
  row "feedback POSTs, concurrency $c" ">= 1000 reports/s" \
    "$(both "$c" 3000 POST /Ostrivex/AutoFeedback.php application/x-www-form-urlencoded "$work/feedback.body")"
done
"$load" "${pg_ports[0]}" 1 1000000 GET /Ostrivex/admin "Authorization: Bearer $key" > /dev/null &
reader=$!
row "POSTs on one while the other's page is read" "p99 < 100 ms" \
  "$("$load" "${pg_ports[1]}" 8 3000 POST /Ostrivex/AutoFeedback.php application/x-www-form-urlencoded "$work/feedback.body")"
kill "$reader" 2>/dev/null
wait "$reader" 2>/dev/null || true
