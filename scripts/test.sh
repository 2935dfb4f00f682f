#!/usr/bin/env bash
# Installs what is missing, builds the three presets and runs every test: the host tests natively,
# the Windows tests under 64-bit Wine, and the checks of the shipped 32-bit and 64-bit programs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build-sqlite.sh >/dev/null

jobs=${OX_JOBS:-$(nproc)}
for preset in host win64 win32; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

status=0
echo "== checks of the shipped programs"
scripts/check-artifacts.sh win32 build/win32/bin/Ostrivex.exe || status=1
scripts/check-artifacts.sh win64 build/win64/bin/Ostrivex64.exe || status=1

echo "== host tests"
ctest --preset host -j "$jobs" || status=1
echo "== Windows tests under Wine"
ctest --preset win64 -j "$jobs" || status=1
exit $status
