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
# ELF header, one loadable segment and the code: mov eax,1; mov ebx,42; int 0x80 (exit(42)).
python3 - "$tmp/probe" <<'PY'
import struct, sys
code = bytes([0xB8, 1, 0, 0, 0, 0xBB, 42, 0, 0, 0, 0xCD, 0x80])
base, header, segment = 0x08048000, 52, 32
ident = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
elf = ident + struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, base + header + segment, header, 0, 0,
                          header, segment, 1, 0, 0, 0)
size = header + segment + len(code)
elf += struct.pack("<IIIIIIII", 1, 0, base, base, size, size, 5, 0x1000) + code
with open(sys.argv[1], "wb") as f:
    f.write(elf)
PY
chmod +x "$tmp/probe"
set +e
"$tmp/probe" 2>/dev/null
status=$?
set -e
if [ $status -ne 42 ]; then
  echo "this machine's kernel does not execute 32-bit x86 programs (a tiny static i386 program gave status $status, not 42)"
  exit 1
fi
if [ "$what" = wine ] && [ ! -x "$WINE32" ]; then
  echo "32-bit Wine ($WINE32, Debian package wine32:i386) is not installed; scripts/install-deps.sh installs it as root"
  exit 1
fi
exit 0
