#!/usr/bin/env bash
# Benchmark of the signature database and the file checks, in an optimised host build of its own:
# check_list lookups per second, file_md5_hex beside md5sum on the same 256 MiB file, and the
# byte-signature search over 64 MiB with the shipped signatures, and with 1,000 generated ones through
# the index beside the one-pass-per-signature search (goal >= 500 MB/s at 1,000 signatures).
#   scripts/bench-db.sh [WORK_DIR]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build/bench-db
work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/ox-bench-db.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOX_SANITIZE=OFF >/dev/null
cmake --build "$build" --target db_bench -j "${OX_JOBS:-2}" >/dev/null

head -c $((256 << 20)) /dev/urandom > "$work/data.bin"
cat "$work/data.bin" > /dev/null   # both readers start from the page cache
start=$(date +%s%N)
digest=$(md5sum "$work/data.bin" | cut -d' ' -f1)
md5sum_ms=$(awk -v ns=$(( $(date +%s%N) - start )) 'BEGIN { printf "%.1f", ns / 1e6 }')
"$build/bin/db_bench" "$work/data.bin" "$md5sum_ms" "$digest"
