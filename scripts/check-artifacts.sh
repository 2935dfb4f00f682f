#!/usr/bin/env bash
# Checks what the Windows builds ship, without running them:
#   check-artifacts.sh win32|win64 EXE      the window program
#   check-artifacts.sh cli32|cli64 EXE      the console program (OstrivexCli*.exe)
#   check-artifacts.sh driver32 SYS
# PE format, machine and subsystem (GUI, or console for the console program); no MinGW runtime DLL beside it; only imports its oldest
# system has (scripts/check-imports.py: Windows 2000 for the 32-bit program, XP x64 for the 64-bit
# one); the icons, the version and the string tables of both built-in languages and the signature
# database and the three MBR boot images in its resources.
set -euo pipefail
kind=$1 exe=$2
fail() { echo "check-artifacts: $exe: $*" >&2; exit 1; }
[ -f "$exe" ] || fail "missing"

# The kernel driver: a 32-bit native image that imports from the kernel and the HAL only (a user
# DLL cannot be loaded into the kernel at all), and from those only the functions the reviewed list
# scripts/allowed-driver-imports.txt clears for Windows 2000 (a missing one stops the load).
if [ "$kind" = driver32 ]; then
  headers=$(i686-w64-mingw32-objdump -p "$exe" 2>/dev/null) || fail "not a PE32 image"
  grep -Eq '^Magic\s+010b\s+\(PE32\)' <<<"$headers" || fail "not PE32"
  grep -Eq '^Subsystem\s+00000001\s' <<<"$headers" || fail "subsystem is not native (1)"
  file -b "$exe" | grep -q 'Intel 80386' || fail "not an x86 image"
  dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
  [ -n "$dlls" ] || fail "imports nothing"
  others=$(grep -Eiv '^(ntoskrnl\.exe|hal\.dll)$' <<<"$dlls" || true)
  [ -z "$others" ] || fail "imports from $(echo "$others" | tr '\n' ' ')"
  python3 "$(dirname "$0")/check-imports.py" --oldest win2000 --list "$(dirname "$0")/allowed-driver-imports.txt" \
    "$exe" >/dev/null || fail "imports functions not cleared for Windows 2000 (see above)"
  echo "check-artifacts: $exe: PE32 native driver, imports only $(echo "$dlls" | tr '\n' ' ')"
  exit 0
fi

case "$kind" in
  win32) want='PE32 executable \(GUI\) Intel 80386'; triple=i686-w64-mingw32; oldest=win2000 ;;
  win64) want='PE32\+ executable \(GUI\) x86-64'; triple=x86_64-w64-mingw32; oldest=xp64 ;;
  cli32) want='PE32 executable \(console\) Intel 80386'; triple=i686-w64-mingw32; oldest=win2000 ;;
  cli64) want='PE32\+ executable \(console\) x86-64'; triple=x86_64-w64-mingw32; oldest=xp64 ;;
  *) fail "unknown kind $kind" ;;
esac
description=$(file -b "$exe")
echo "$description" | grep -Eq "^$want" || fail "is '$description', expected $want"

imports=$("$triple-objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
if echo "$imports" | grep -Eiq 'libstdc|libgcc|libwinpthread|mingw'; then
  fail "depends on a MinGW runtime DLL: $(echo "$imports" | tr '\n' ' ')"
fi
python3 "$(dirname "$0")/check-imports.py" --oldest "$oldest" "$exe" >/dev/null ||
  fail "imports what its oldest system ($oldest) may lack"

resources=$("$triple-windres" -i "$exe" -O rc 2>/dev/null) || fail "its resources cannot be read"
grep -q '^107 14 ' <<<"$resources" || fail "icon 107 missing"
grep -q '^108 14 ' <<<"$resources" || fail "icon 108 missing"
grep -q 'VALUE "ProductVersion", "8.5.1"' <<<"$resources" || fail "version 8.5.1 missing"
grep -q '^LANGUAGE 9, 1' <<<"$resources" || fail "no English (United States) resources"
grep -q '^LANGUAGE 12, 0' <<<"$resources" || fail "no French (neutral) resources"
grep -q '  362, "FOUND"' <<<"$resources" || fail "English string table lacks text 362"
grep -q '  109, "OSTRIVEXV8"' <<<"$resources" || fail "string 109 missing"
grep -q '^194 "BINARY"' <<<"$resources" || fail "the signature database (BINARY 194) is missing"
for id in 196 197 198; do
  grep -q "^$id \"BINARY\"" <<<"$resources" || fail "the MBR boot image BINARY $id is missing"
done
# The kernel driver travels in the 32-bit program only.
if [ "$kind" = win32 ] || [ "$kind" = cli32 ]; then
  grep -q '^199 "BINARY"' <<<"$resources" || fail "the kernel driver (BINARY 199) is missing"
else
  ! grep -q '^199 "BINARY"' <<<"$resources" || fail "carries a kernel driver (BINARY 199), which only the 32-bit program may"
fi
echo "check-artifacts: $exe: $description; imports available on $oldest; resources ok"
