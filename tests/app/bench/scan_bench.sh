#!/usr/bin/env bash
# The full-Scan benchmark: a fresh Wine prefix seeded like a well-used Windows 7 machine (10,000
# class identifiers, 500 services and drivers, 200 Run-family values in both views and several
# hives, 500 startup-folder items in five profiles, 500 scheduled tasks, and the ~2,000 programs and
# libraries they name, a few of them tens of MB), then the real 64-bit program's Scan over it beside
# a plain reference walk over the same keys and files. Prints objects examined, wall time (the median of
# OX_BENCH_SCANS Scans, 3 unless set),
# objects/s, the time per scan step, the peak working set and the ratio to the reference walk.
#   tests/app/bench/scan_bench.sh [WORK_DIR]
# Never part of the tests. Uses the win64 build folder (configured and built here when needed).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
build=$repo/build/win64
work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/ox-scan-bench.XXXXXX")
state=$work/wine
display=${OX_BENCH_DISPLAY:-$(( 900 + $$ % 90 ))}

cleanup() {
  "$repo/scripts/wine-harness.sh" stop "$state" >/dev/null 2>&1 || true
  # The program's debug log of the run, for a closer look at a step.
  cp "$state"/prefix/drive_c/users/*/Desktop/OX_Quarantine/debug.log "$repo/build/scan-bench-debug.log" 2>/dev/null || true
  [ -n "${OX_BENCH_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

[ -f "$build/CMakeCache.txt" ] || cmake --preset win64 >/dev/null
cmake --build "$build" --target Ostrivex scan_bench -j "${OX_JOBS:-2}" >/dev/null

"$repo/scripts/wine-harness.sh" start "$state" "$display" /nonexistent \
  "$build/bin/Ostrivex64.exe" "$build/bin/scan_bench.exe" >/dev/null
export WINEPREFIX=$state/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe,winemenubuilder.exe=d" DISPLAY=":$display"
export OX_APP_DIR='C:\ostrivex'
cd "$WINEPREFIX/drive_c"
/usr/lib/wine/wine64 'C:\ostrivex\scan_bench.exe' seed | tr -d '\r'
/usr/lib/wine/wine64 'C:\ostrivex\scan_bench.exe' run | tr -d '\r'
