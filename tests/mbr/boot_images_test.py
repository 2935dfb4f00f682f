#!/usr/bin/env python3
"""Boots each of our MBR images (mbr/images/) in QEMU from a small disk and checks what it does.

Usage: boot_images_test.py --nasm NASM --qemu QEMU --marker marker_vbr.asm IMAGE_DIR

Each case makes a 2 MiB raw disk: sector 0 is the image's code (bytes 0-445) with a partition table
of the case, every partition's first sector a marker boot sector (marker_vbr.asm) that reports on
COM1 what it was handed and ends QEMU; the active partition's says "active", the others "decoy".
The BIOS's teletype output goes to COM1 too (the sga option ROM), so the MBR's error texts are read
from the same file. A boot case passes on the exact marker line and QEMU's exit status 33; an error
case on the error text, no marker, and QEMU still running (halted, not rebooted) after it.
One boot case per image turns its extension check off, so that it reads through CHS; the disk's
geometry is given to QEMU, which would otherwise guess one from the table's end addresses.
Prints one line per case, then "N passed, N failed"; exits 1 on any failure.
"""
import argparse
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

SECTOR = 512
DISK_SECTORS = 4096                      # 2 MiB
PARTITION_STARTS = (2048, 2560, 3072, 3584)
PARTITION_SECTORS = 448                  # the last one ends at the last CHS-addressable sector
CYLINDERS, HEADS, SPT = 4, 16, 63        # the disk's geometry, given to QEMU untranslated
MARKER_EXIT_STATUS = 33                  # (10h << 1) | 1 through isa-debug-exit
BOOT_TIMEOUT = 10.0
HALT_GRACE = 0.5

IMAGES = ("mbr_xp.bin", "mbr_vista.bin", "mbr_win7.bin")
TEXT_INVALID = b"Partition table is damaged"
TEXT_NO_ACTIVE = b"No active partition to start"
TEXT_READ_FAILED = b"Cannot read the boot sector"
TEXT_NO_SYSTEM = b"No system on the active partition"


def chs(lba):
    lba = min(lba, 1023 * HEADS * SPT + (HEADS - 1) * SPT + SPT - 1)
    cylinder, rest = divmod(lba, HEADS * SPT)
    head, sector = divmod(rest, SPT)
    return bytes((head, ((cylinder >> 2) & 0xC0) | (sector + 1), cylinder & 0xFF))


def entry(flag, start, count=PARTITION_SECTORS, kind=0x07):
    return (bytes((flag,)) + chs(start) + bytes((kind,)) + chs(start + count - 1)
            + struct.pack("<II", start, count))


def table(flags, starts=PARTITION_STARTS):
    return b"".join(entry(f, s) for f, s in zip(flags, starts))


def make_disk(path, image, partition_table, markers):
    disk = bytearray(DISK_SECTORS * SECTOR)
    disk[0:446] = image[0:446]
    disk[446:510] = partition_table
    disk[510:512] = b"\x55\xAA"
    for lba, marker in markers:
        disk[lba * SECTOR:(lba + 1) * SECTOR] = marker
    path.write_bytes(disk)


def run_qemu(qemu, disk, out, wait_for):
    """Boots disk; returns (exit status or None while still running, serial output). With wait_for,
    stops once that text is on COM1 and QEMU has run on for HALT_GRACE seconds after it."""
    out.write_bytes(b"")
    command = [qemu, "-accel", "tcg", "-m", "16", "-display", "none", "-no-reboot", "-nodefaults",
               "-serial", f"file:{out}", "-device", "sga",
               "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
               "-drive", f"file={disk},format=raw,if=none,id=disk",
               "-device", f"ide-hd,drive=disk,cyls={CYLINDERS},heads={HEADS},secs={SPT},bios-chs-trans=none",
               "-boot", "c"]
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    deadline = time.monotonic() + BOOT_TIMEOUT
    seen_at = None
    try:
        while time.monotonic() < deadline:
            if process.poll() is not None:
                break
            if wait_for is not None and seen_at is None and wait_for in out.read_bytes():
                seen_at = time.monotonic()
            if seen_at is not None and time.monotonic() - seen_at >= HALT_GRACE:
                break
            time.sleep(0.05)
        status = process.poll()
    finally:
        if process.poll() is None:
            process.kill()
        _, stderr = process.communicate()
    if status is not None and status != MARKER_EXIT_STATUS and stderr:
        sys.stderr.write(stderr.decode(errors="replace"))
    return status, out.read_bytes()


# The extension check of boot_body.inc (mov ah,41h; mov bx,55AAh; int 13h), which a case turns into
# stc and NOPs so that the image takes its CHS read as on a BIOS without the extensions.
EXTENSION_CHECK = bytes.fromhex("B441BBAA55CD13")
NO_EXTENSIONS = bytes.fromhex("F9") + b"\x90" * (len(EXTENSION_CHECK) - 1)


def without_extensions(image):
    at = image.find(EXTENSION_CHECK, 0, 446)
    if at < 0 or image.find(EXTENSION_CHECK, at + 1, 446) >= 0:
        raise SystemExit("the image has not exactly one extension check to turn off")
    return image[:at] + NO_EXTENSIONS + image[at + len(EXTENSION_CHECK):]


@dataclass
class Case:
    name: str
    flags: list                         # boot flags of the four entries
    starts: tuple                       # their start LBAs
    expected: bytes                     # the marker line, or the error text
    blank: tuple = ()                   # entries whose first sector holds no marker
    chs_only: bool = False              # the image's extension check turned off


def boot_cases():
    cases = []
    for index in range(4):
        flags = [0, 0, 0, 0]
        flags[index] = 0x80
        line = ("OX-VBR active drive=80 ds=0000 si=%04X flag=80 lba=%08X ok"
                % (0x7BE + 16 * index, PARTITION_STARTS[index])).encode()
        cases.append(Case(f"boots entry {index + 1}", flags, PARTITION_STARTS, line))
        if index == 2:
            cases.append(Case(f"boots entry {index + 1} through CHS reads", flags, PARTITION_STARTS,
                              line, chs_only=True))
    cases += [
        Case("no active entry", [0, 0, 0, 0], PARTITION_STARTS, TEXT_NO_ACTIVE),
        Case("two active entries", [0x80, 0, 0x80, 0], PARTITION_STARTS, TEXT_INVALID),
        Case("a boot flag of 81h", [0, 0x81, 0, 0], PARTITION_STARTS, TEXT_INVALID),
        Case("active entry past the end of the disk", [0x80, 0, 0, 0],
             (DISK_SECTORS + 100000,) + PARTITION_STARTS[1:], TEXT_READ_FAILED),
        Case("active entry on a sector without 55 AA", [0, 0x80, 0, 0], PARTITION_STARTS,
             TEXT_NO_SYSTEM, blank=(1,)),
    ]
    return cases


def assemble(nasm, source, output, tag):
    subprocess.run([nasm, "-f", "bin", f"-DTAG={tag}", str(source), "-o", str(output)], check=True)
    data = output.read_bytes()
    if len(data) != SECTOR:
        raise SystemExit(f"{output}: {len(data)} bytes, not {SECTOR}")
    return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nasm", required=True)
    parser.add_argument("--qemu", required=True)
    parser.add_argument("--marker", required=True, type=Path)
    parser.add_argument("image_dir", type=Path)
    parser.add_argument("-k", dest="only", help="run only the cases whose name contains this text")
    args = parser.parse_args()
    for tool in (args.nasm, args.qemu):
        if shutil.which(tool) is None:
            print(f"FAIL  {tool} not found: install nasm and qemu-system-x86 (scripts/install-deps.sh)")
            print("0 passed, 1 failed")
            return 1

    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="ox-mbr-boot-") as scratch:
        scratch = Path(scratch)
        active = assemble(args.nasm, args.marker, scratch / "active.bin", "active")
        decoy = assemble(args.nasm, args.marker, scratch / "decoy.bin", "decoy")
        for image_name in IMAGES:
            image = (args.image_dir / image_name).read_bytes()
            for case in boot_cases():
                label = f"{image_name}: {case.name}"
                if args.only and args.only not in label:
                    continue
                markers = [(s, active if f == 0x80 else decoy)
                           for i, (f, s) in enumerate(zip(case.flags, case.starts))
                           if s < DISK_SECTORS and i not in case.blank]
                disk, out = scratch / "disk.img", scratch / "serial.out"
                code = without_extensions(image) if case.chs_only else image
                make_disk(disk, code, table(case.flags, case.starts), markers)
                expected = case.expected
                is_boot = expected.startswith(b"OX-VBR")
                status, serial = run_qemu(args.qemu, disk, out, None if is_boot else expected)
                if is_boot:
                    ok = status == MARKER_EXIT_STATUS and expected in serial and serial.count(b"OX-VBR") == 1
                else:
                    ok = status is None and expected in serial and b"OX-VBR" not in serial
                if ok:
                    passed += 1
                    print(f"ok    {label}")
                else:
                    failed += 1
                    text = serial.decode("latin-1").encode("unicode_escape").decode()[-300:]
                    print(f"FAIL  {label}: status {status}, serial output: {text}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
