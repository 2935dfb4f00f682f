#!/usr/bin/env bash
# Says whether this machine can run the shipped 32-bit program under Wine:
#   probe-32bit.sh kernel   the kernel executes 32-bit x86 code (a tiny static i386 ELF)
#   probe-32bit.sh wine     that, and 32-bit Wine (Debian's wine32:i386) is installed
# Exit status 0 when it can; otherwise 1, with the reason on standard output.
# Some kernels are built or booted without 32-bit support; there neither 32-bit Wine nor any
# 32-bit Windows program can start, so the 32-bit stage of the tests cannot run.
set -euo pipefail
what=${1:-wine}
WINE32=/usr/lib/wine/wine

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A static i386 ELF program written byte by byte (no tool needed, so that this also works before
# install-deps.sh has installed anything): ELF header, one loadable segment, and the code
# mov eax,1; mov ebx,42; int 0x80, which exits with status 42.
{
  printf '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'  # ELF32, LSB
  printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'  # EXEC, i386, entry
  printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00'  # one program header
  printf '\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08'  # PT_LOAD, file start at 0x8048000
  printf '\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00'  # 96 bytes, read+execute
  printf '\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80'  # the code
} > "$tmp/probe"
chmod +x "$tmp/probe"
set +e
"$tmp/probe" 2>/dev/null
status=$?
set -e
if [ $status -ne 42 ]; then
  echo "this machine does not run 32-bit x86 programs: a tiny static i386 program gave status $status, not 42 (a kernel without or with disabled 32-bit support)"
  exit 1
fi
if [ "$what" = wine ] && [ ! -x "$WINE32" ]; then
  echo "32-bit Wine ($WINE32, Debian package wine32:i386) is not installed; scripts/install-deps.sh installs it as root"
  exit 1
fi
exit 0
