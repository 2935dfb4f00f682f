#!/usr/bin/env bash
# Benchmark of the hive-file library against libhivex (Debian libhivex-dev) on two hive shapes.
#   tests/hive/bench/hive_bench.sh [RUNS]
# Writes two hives with hivexsh: "wide", 500 keys x 600 values (300,000 values, about 32 MB), and
# "deep", 20,000 keys of few values in groups with some nesting. For each it runs hive_bench.cpp
# (our load + a walk reading every key name, value name, type and data) and hivex_bench.c (hivex_open
# + the same walk through the libhivex API) RUNS times each (default 7), alternating, and prints the
# best time of each, what each read, and the ratio. Fails when the two readers read different
# counts, names or data.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
runs=${1:-7}
for tool in hivexsh clang clang++; do
  command -v "$tool" >/dev/null || { echo "hive_bench: $tool is missing" >&2; exit 1; }
done
[ -f /usr/include/hivex.h ] || { echo "hive_bench: hivex.h is missing (libhivex-dev)" >&2; exit 1; }
seed=${OX_TESTDATA_DIR:-$repo/../shared/testdata}/hives/hivex-minimal
[ -f "$seed" ] || { echo "hive_bench: $seed not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

clang++ -std=c++20 -O2 -DNDEBUG -I"$repo" "$here/hive_bench.cpp" \
  "$repo"/hive/hive_{file,records,walk,cursor,alloc,edit,references,map_posix}.cpp -o "$work/ours"
clang -O2 "$here/hivex_bench.c" -lhivex -o "$work/hivex"

new_hive() {
  cp "$seed" "$work/$1.hiv"
  chmod u+w "$work/$1.hiv"
}

new_hive wide
awk -v keys=500 -v vals=600 'BEGIN {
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
}' | hivexsh -w "$work/wide.hiv"

# 200 groups of 90 items with three values each; every tenth item has an "Options" subkey: 20,001
# keys with the root.
new_hive deep
awk -v groups=200 -v items=90 'BEGIN {
  for (g = 0; g < groups; g++) {
    printf "add Group%d\ncd Group%d\nsetval 1\nName\nstring:Group %d\n", g, g, g
    for (i = 0; i < items; i++) {
      printf "add Item%d\ncd Item%d\nsetval 3\nPath\nstring:C:\\Windows\\system32\\item%d_%d.dll\n", i, i, g, i
      printf "Flags\ndword:0x%x\nData\nhex:3:000102030405060708090a0b0c0d0e0f\n", i
      if (i % 10 == 0) printf "add Options\ncd Options\nsetval 1\nEnabled\ndword:1\ncd ..\n"
      printf "cd ..\n"
    }
    printf "cd ..\n"
  }
  print "commit"
}' | hivexsh -w "$work/deep.hiv"

# The best of RUNS runs of each reader, alternating, after one unmeasured run that warms the page
# cache. Each line is "<ms> ms <counts>"; the counts of every run must be the same.
measure() {
  local hive=$1 reader=$2 out best="" counts="" line ms
  "$work/$reader" "$hive" >/dev/null
  for _ in $(seq "$runs"); do
    line=$("$work/$reader" "$hive")
    ms=${line%% ms*}
    if [ -z "$counts" ]; then counts=${line#* ms }; fi
    [ "${line#* ms }" = "$counts" ] || { echo "hive_bench: $reader read differently between runs" >&2; exit 1; }
    if [ -z "$best" ] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
  done
  echo "$best ms $counts"
}

status=0
for shape in wide deep; do
  hive="$work/$shape.hiv"
  ours=$(measure "$hive" ours)
  theirs=$(measure "$hive" hivex)
  echo "== $shape: $(stat -c %s "$hive") bytes, best of $runs runs"
  echo "ostrivex load + walk: $ours"
  echo "libhivex open + walk: $theirs"
  if [ "${ours#* ms }" != "${theirs#* ms }" ]; then
    echo "hive_bench: the two readers read different things from $shape.hiv" >&2
    status=1
  fi
  awk -v a="${ours%% ms*}" -v b="${theirs%% ms*}" 'BEGIN { printf "ratio (libhivex / ours): %.2fx\n", b / a }'
done
exit $status
