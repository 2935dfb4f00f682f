#!/usr/bin/env bash
# Says whether this machine can run the shipped 32-bit program under Wine:
#   probe-32bit.sh kernel   the kernel executes 32-bit x86 code (a tiny static i386 ELF)
#   probe-32bit.sh wine     that, and 32-bit Wine (Debian's wine32:i386) is installed
# Exit status 0 when it can; 1 when it cannot, 2 when the probe could not find out (no folder that
# lets it start a program); otherwise, the reason with what was seen on standard output.
# Some kernels are built or booted without 32-bit support; there neither 32-bit Wine nor any
# 32-bit Windows program can start, so the 32-bit stage of the tests cannot run.
set -euo pipefail
what=${1:-wine}
WINE32=/usr/lib/wine/wine
checkout=$(cd "$(dirname "$0")/.." && pwd)

folders=()
trap 'rm -rf "${folders[@]}"' EXIT

# A static i386 ELF program written byte by byte (no tool needed, so that this also works before
# install-deps.sh has installed anything): ELF header, one loadable segment, and the code
# mov eax,1; mov ebx,42; int 0x80, which exits with status 42.
write_probe() {
  {
    printf '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'  # ELF32, LSB
    printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'  # EXEC, i386, entry
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00'  # one program header
    printf '\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08'  # PT_LOAD, file start at 0x8048000
    printf '\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00'  # 96 bytes, read+execute
    printf '\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80'  # the code
  } > "$1"
  chmod +x "$1"
}

# Runs the probe from a folder: sets `status` and `said` (what the shell or the kernel said).
run_probe() {
  write_probe "$1/probe"
  set +e
  said=$( ("$1/probe") 2>&1)
  status=$?
  set -e
  said=$(printf '%s' "$said" | tr '\n' ' ' | sed -e 's/^.*line [0-9]*: //' -e 's/ *$//')
}

# A folder that does not let programs start (a noexec mount) says "Permission denied" for any
# program, 32-bit or not: such a status tells nothing about the kernel, so the probe tries the
# checkout's build folder next.
seen=()
for base in "${TMPDIR:-/tmp}" "$checkout/build"; do
  mkdir -p "$base" 2>/dev/null || continue
  dir=$(mktemp -d "$base/ox-probe-32bit.XXXXXX" 2>/dev/null) || continue
  folders+=("$dir")
  run_probe "$dir"
  noexec=""
  [[ ,$(findmnt -no OPTIONS --target "$dir" 2>/dev/null || true), == *,noexec,* ]] && noexec=" on a noexec mount"
  seen+=("in $base$noexec: status $status${said:+ ($said)}")
  if [ $status -eq 42 ]; then break; fi
  if [ $status -eq 126 ] && { [[ $said == *"Permission denied"* ]] || [ -n "$noexec" ]; }; then
    continue
  fi
  break
done
saw=$(printf '%s; ' "${seen[@]}")
saw=${saw%; }

if [ $status -ne 42 ]; then
  if [ $status -eq 126 ] && { [[ $said == *"Permission denied"* ]] || [ -n "$noexec" ]; }; then
    echo "could not find out whether this machine runs 32-bit x86 programs: no folder let the probe start ($saw); set TMPDIR to a folder that allows programs"
    exit 2
  fi
  echo "this machine does not run 32-bit x86 programs: a tiny static i386 program should exit with status 42 ($saw; a kernel without or with disabled 32-bit support)"
  exit 1
fi
if [ "$what" = wine ] && [ ! -x "$WINE32" ]; then
  echo "32-bit Wine ($WINE32, Debian package wine32:i386) is not installed; scripts/install-deps.sh installs it as root"
  exit 1
fi
exit 0
