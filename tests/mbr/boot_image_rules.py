#!/usr/bin/env python3
"""The byte-pattern rules that name the generation of an MBR's boot code, applied to our own
boot images (mbr/images/*.asm) so that a change to their code cannot make the program call them
something else.

Usage: boot_image_rules.py IMAGE_DIR
  Checks mbr_xp.bin, mbr_vista.bin and mbr_win7.bin of IMAGE_DIR: the sector layout, and that the
  rules name each one its own generation. Then checks the rules themselves on altered copies.
  Prints one line per case, then "N passed, N failed"; exits 1 on any failure.

"X within W" below: X starts at some position i < W; bytes of X that would fall at or beyond W
are not compared. The rules are tried in order; the first that applies names the sector.
"""
import sys
from pathlib import Path

XP = "Windows XP MBR Code"
VISTA = "Windows Vista MBR Code"
WIN7 = "Windows 7/8 MBR Code"
VISTA_OR_7 = "Windows Vista/7/8 MBR Code"
STANDARD = "Standard MBR Code"
MALICIOUS = "malicious"
UNKNOWN = "unknown"
OTHER = "other"


def find(data, pattern, window, start=0):
    """First position i in [start, window) where pattern matches (bytes past window not compared), or -1."""
    limit = min(window, len(data))
    for i in range(start, limit):
        if all(data[i + j] == b for j, b in enumerate(pattern) if i + j < limit):
            return i
    return -1


def within(data, pattern, window):
    return find(data, pattern, window) >= 0


def followed(data, first, second, gap, window=512):
    """first, then second starting 0..gap bytes later, at any occurrence of first. Read broadly
    (second anywhere from first's start to gap bytes past its end), so that our images keep clear
    of the narrower readings too."""
    i = find(data, first, window)
    while i >= 0:
        for j in range(i, i + len(first) + gap + 1):
            if data[j:j + len(second)] == second:
                return True
        i = find(data, first, window, i + 1)
    return False


def h(text):
    return bytes.fromhex(text)


def name_of(sector):
    d = sector
    if find(d, h("D24E00"), 446, 5) >= 0:
        return MALICIOUS
    if followed(d, h("B448"), h("CD13"), 5) and followed(d, h("B442"), h("CD13"), 8):
        return MALICIOUS
    if within(d, h("33C09090EB"), 10):
        return MALICIOUS
    if d[0:4] == h("72037301"):
        return MALICIOUS
    if within(d, h("B93F00BA8000B77C"), 96):
        return MALICIOUS
    if within(d, h("C70625000080C7062B000000C7062D000000B442B280"), 256):
        return MALICIOUS
    if all(within(d, h(p), 512) for p in
           ("666883C41490", "66680446E2F9", "666880FFD730", "666889C3B900", "6668BE007C66")):
        return MALICIOUS
    if followed(d, h("7208"), h("668B4408"), 5) and followed(d, h("668B4408"), h("6603440C"), 8):
        return MALICIOUS
    if followed(d, h("7207"), h("668B05"), 5) and followed(d, h("668B05"), h("66034504"), 8):
        return MALICIOUS
    for text in (b"int13", b"TestDisk", b"GRUB", b"RECOf9", b"Acer", b"RECOu", b"DATAPLEX", b"dell.com"):
        if within(d, text, 446):
            return OTHER
    if d[0:2] == h("EB0E"):
        return OTHER
    if within(d, h("B402B001BB007CB2808A74018B4C02"), 446):
        return OTHER
    if within(d, h("04386404740D38440474"), 512):
        return OTHER
    if d[0:12] == h("E81201B9F001BE107CBF1006"):
        return OTHER
    if not within(d, h("33C0"), 10) or not within(d, h("8ED0"), 10):
        return UNKNOWN
    if (within(d, h("FB"), 19) and within(d, h("5007501FFC"), 19)
            and within(d, h("BE1B7C"), 19) and within(d, h("BF1B06"), 19)):
        return XP
    if not (within(d, h("8EC0"), 17) and within(d, h("8ED8"), 17)
            and (within(d, h("BE007C"), 17) or within(d, h("8BF4"), 17))
            and within(d, h("BF0006"), 17)):
        return STANDARD
    p1 = find(d, h("B0D1E664"), 446)
    p2 = find(d, h("B0FFE664"), 446)
    if p1 < 0 or p2 < 0:
        return VISTA_OR_7
    if p1 >= 1 and d[p1 - 1] == 0xFA and p2 + 7 < len(d) and d[p2 + 7] == 0xFB:
        return WIN7
    return VISTA


def layout_faults(sector):
    faults = []
    if len(sector) != 512:
        return [f"size {len(sector)}, not 512"]
    if sector[444:446] != b"\0\0":
        faults.append("bytes 444-445 are not zero")
    if sector[440:444] == b"\0\0\0\0":
        faults.append("no disk signature at 440")
    if any(sector[446:510]):
        faults.append("the partition table is not empty")
    if sector[510:512] != h("55AA"):
        faults.append("no 55 AA at 510")
    if sector[0:446].count(0x90) > 15:
        faults.append("more than 15 NOP bytes in the code")
    return faults


IMAGES = (("mbr_xp.bin", XP), ("mbr_vista.bin", VISTA), ("mbr_win7.bin", WIN7))


def altered(sector, at, data):
    copy = bytearray(sector)
    copy[at:at + len(data)] = data
    return bytes(copy)


def rule_cases(images):
    """The rules on altered copies of our images: each row would pass unnoticed if a rule were
    read wrongly (a window off by one, a test on the wrong byte)."""
    xp, vista, win7 = images["mbr_xp.bin"], images["mbr_vista.bin"], images["mbr_win7.bin"]
    cli_at = find(win7, h("B0D1E664"), 446) - 1
    sti_at = find(win7, h("B0FFE664"), 446) + 7
    a20_at = find(vista, h("B0FFE664"), 446)
    return (
        ("xp without sti is no longer XP", altered(xp, 7, h("90")), STANDARD),
        ("xp with the copy from 7C1C is no longer XP", altered(xp, 13, h("BE1C7C")), STANDARD),
        ("win7 without the cli before the A20 command is Vista", altered(win7, cli_at, h("90")), VISTA),
        ("win7 without the sti after the A20 flush is Vista", altered(win7, sti_at, h("90")), VISTA),
        ("vista without the A20 flush is Vista/7/8", altered(vista, a20_at, h("B0FE")), VISTA_OR_7),
        ("vista whose ES load starts at byte 17 is standard",
         altered(vista, 0, h("33C08ED0BC007C8ED8BE007CBF0006FCFC8EC0")), STANDARD),
        ("vista whose ES load starts at byte 16 is still Vista (byte 17 not compared)",
         altered(vista, 0, h("33C08ED0BC007C8ED8BE007CBF0006FC8EC0")), VISTA),
        ("a D2 4E 00 anywhere in the code is malicious", altered(vista, 300, h("D24E00")), MALICIOUS),
        ("a D2 4E prefix ending the code area still counts", altered(win7, 444, h("D24E")), MALICIOUS),
        ("a 'GRUB' text names another loader", altered(xp, 420, b"GRUB"), OTHER),
        ("a jump over a data block at 0 names another loader", altered(win7, 0, h("EB0E")), OTHER),
        ("no mov ss,ax in the first 10 bytes is unknown", altered(xp, 2, h("8BD0")), UNKNOWN),
        ("an extended read after a geometry query is malicious",
         altered(vista, 200, h("B448CD13B442CD13")), MALICIOUS),
    )


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    folder = Path(argv[1])
    passed = failed = 0

    def report(ok, text):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
        print(("ok    " if ok else "FAIL  ") + text)

    images = {}
    for file_name, expected in IMAGES:
        path = folder / file_name
        if not path.is_file():
            report(False, f"{path}: missing")
            continue
        sector = path.read_bytes()
        images[file_name] = sector
        faults = layout_faults(sector)
        report(not faults, f"{file_name}: layout" + (": " + "; ".join(faults) if faults else ""))
        if len(sector) == 512:
            got = name_of(sector)
            report(got == expected, f"{file_name}: named {got!r}, expected {expected!r}")
    if len(images) == len(IMAGES) and all(len(s) == 512 for s in images.values()):
        for text, sector, expected in rule_cases(images):
            got = name_of(sector)
            report(got == expected, f"{text}: named {got!r}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
