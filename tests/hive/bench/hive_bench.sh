#!/usr/bin/env bash
# Benchmark of the hive-file library against hivexml (Debian libhivex-bin) on one large hive.
#   tests/hive/bench/hive_bench.sh [KEYS] [VALUES_PER_KEY]
# Writes a hive of KEYS keys with VALUES_PER_KEY values each (default 500 x 600: 300,000 values,
# about 32 MB) with hivexsh, then times our load plus a full walk reading every value's data beside
# hivexml on the same file, and prints both times and the ratio.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
keys=${1:-500}
values=${2:-600}
for tool in hivexsh hivexml clang++; do
  command -v "$tool" >/dev/null || { echo "hive_bench: $tool is missing" >&2; exit 1; }
done
seed=${OX_TESTDATA_DIR:-$repo/../shared/testdata}/hives/hivex-minimal
[ -f "$seed" ] || { echo "hive_bench: $seed not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

clang++ -std=c++20 -O2 -DNDEBUG -I"$repo" "$here/hive_bench.cpp" "$repo"/hive/hive_{file,records,walk,alloc,edit}.cpp \
  -o "$work/hive_bench"

cp "$seed" "$work/big.hiv"
chmod u+w "$work/big.hiv"
awk -v keys="$keys" -v vals="$values" 'BEGIN {
  for (k = 0; k < keys; k++) {
    printf "add Key%d\ncd Key%d\nsetval %d\n", k, k, vals
    for (v = 0; v < vals; v++) {
      if (v % 3 == 0) printf "Value%d\nstring:C:\\Program Files\\Vendor %d\\bin\\tool%d.exe /run /quiet\n", v, k, v
      else if (v % 3 == 1) printf "Value%d\ndword:0x%x\n", v, v
      else printf "Value%d\nhex:3:000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f\n", v
    }
    printf "cd ..\n"
  }
  print "commit"
}' | hivexsh -w "$work/big.hiv"
echo "hive: $(stat -c %s "$work/big.hiv") bytes, $keys keys x $values values"

# Warm the page cache so that both readers start from memory.
cat "$work/big.hiv" >/dev/null
ours=$("$work/hive_bench" "$work/big.hiv")
ours_ms=${ours%% ms*}
start=$(date +%s%N)
hivexml "$work/big.hiv" >/dev/null
theirs_ms=$(awk -v ns=$(( $(date +%s%N) - start )) 'BEGIN { printf "%.1f", ns / 1e6 }')
echo "ostrivex load + walk: $ours"
echo "hivexml:              $theirs_ms ms"
awk -v a="$ours_ms" -v b="$theirs_ms" 'BEGIN { printf "ratio (hivexml / ours): %.2fx\n", b / a }'
