#!/usr/bin/env bash
# Installs what is missing, builds the three presets and runs every test: the host tests natively,
# the Windows tests of the 64-bit build under 64-bit Wine, those of the 32-bit build under 32-bit
# Wine where the machine runs 32-bit code, and the checks of the shipped 32-bit and 64-bit programs.
# OX_BUILD_ROOT (default build) holds one build folder per preset, named after it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build-sqlite.sh >/dev/null

jobs=${OX_JOBS:-$(nproc)}
root=${OX_BUILD_ROOT:-build}
# The 32-bit tests are always built, so that code only the 32-bit build compiles is compiled
# everywhere; they run where the machine runs 32-bit code and 32-bit Wine is installed. Elsewhere
# the stage is skipped loudly, or fails when OX_REQUIRE_32BIT=1 says that this machine must run it.
run_32=yes
reason_32=""
reason_32=$(scripts/probe-32bit.sh wine) || run_32=no
for preset in host win64 win32; do
  echo "== build $preset"
  extra=()
  [ "$preset" = win32 ] && extra=(-DOX_BUILD_TESTS=ON)
  # The Windows tests of the online services start the maker's service that the host preset built.
  [ "$preset" != host ] && extra+=(-DOX_SERVICE_EXE="$PWD/$root/host/service/ostrivex-service")
  cmake --preset "$preset" -B "$root/$preset" "${extra[@]}" >/dev/null
  cmake --build "$root/$preset" -j "$jobs"
done

status=0
run_tests() {
  ctest --test-dir "$root/$1" -j "$jobs" --output-on-failure --no-tests=error || status=1
}

echo "== checks of the shipped programs"
scripts/check-artifacts.sh win32 "$root/win32/bin/Ostrivex.exe" || status=1
scripts/check-artifacts.sh win64 "$root/win64/bin/Ostrivex64.exe" || status=1
scripts/check-artifacts.sh cli32 "$root/win32/bin/OstrivexCli.exe" || status=1
scripts/check-artifacts.sh cli64 "$root/win64/bin/OstrivexCli64.exe" || status=1
scripts/check-artifacts.sh driver32 "$root/win32/bin/Deepglass.sys" || status=1

echo "== host tests"
run_tests host
echo "== Windows tests of the 64-bit build under 64-bit Wine"
run_tests win64

echo "== Windows tests of the 32-bit build under 32-bit Wine (WOW64)"
if [ $run_32 = yes ]; then
  run_tests win32
else
  cat <<SKIP
########################################################################################
## SKIPPED: the tests of the shipped 32-bit program ($root/win32) did not run.
## Why: $reason_32.
## The 32-bit program and its tests were built and the program's imports checked; its
## 32-bit paths (registry views, file-system redirection, 32-bit layouts) are untested on
## this machine. They run where the kernel executes 32-bit code, once
## scripts/install-deps.sh has installed 32-bit Wine there.
########################################################################################
SKIP
  if [ "${OX_REQUIRE_32BIT:-0}" = 1 ]; then
    echo "FAILED: OX_REQUIRE_32BIT=1 says that the 32-bit stage must run on this machine" >&2
    status=1
  fi
fi
exit $status
