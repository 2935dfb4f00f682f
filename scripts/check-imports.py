#!/usr/bin/env python3
"""Checks that a Windows program imports only functions its oldest supported system has.

    check-imports.py --oldest win2000|xp64 [--list FILE] PROGRAM...
    check-imports.py --dump PROGRAM...

Reads the import table and the delay-load table of each PE file and compares every imported
function with the reviewed list (scripts/allowed-imports.txt by default), where each line names
a DLL, a function and the oldest Windows version that has it. A function missing from the list,
or listed for a newer system than --oldest, fails the check: on that system the loader refuses to
start the program ("procedure entry point not found"). Anything newer must be looked up at run
time with GetProcAddress instead. --dump prints the imports in the list's own format.
"""

import argparse
import os
import struct
import sys

# Windows versions by age. The 64-bit program's oldest system is XP x64 / Server 2003 x64 (both
# NT 5.2), which has everything Windows XP (5.1) has.
VERSIONS = ["win2000", "xp", "xp64", "vista", "win7", "win8"]
DEFAULT_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "allowed-imports.txt")


class PeError(Exception):
    pass


class Pe:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", d, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", d, optional)[0]
        if magic == 0x10B:
            self.pe32_plus = False
            directories = optional + 96
        elif magic == 0x20B:
            self.pe32_plus = True
            directories = optional + 112
        else:
            raise PeError("unknown optional header magic %#x" % magic)
        count = struct.unpack_from("<I", d, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", d, directories + 8 * i) for i in range(min(count, 16))]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, vsize, va, raw_size, raw_ptr = struct.unpack_from("<8sIIII", d, table + 40 * i)
            self.sections.append((va, max(vsize, raw_size), raw_ptr, raw_size))

    def offset(self, rva):
        for va, size, raw_ptr, raw_size in self.sections:
            if va <= rva < va + size:
                if rva - va >= raw_size:
                    raise PeError("RVA %#x lies in uninitialised data" % rva)
                return raw_ptr + rva - va
        raise PeError("RVA %#x outside every section" % rva)

    def string(self, rva):
        start = self.offset(rva)
        end = self.data.index(b"\0", start)
        return self.data[start:end].decode("ascii")

    def thunks(self, rva):
        """The names (or #ordinals) of one import lookup table."""
        names = []
        width, fmt = (8, "<Q") if self.pe32_plus else (4, "<I")
        ordinal_flag = 1 << (width * 8 - 1)
        at = self.offset(rva)
        while True:
            value = struct.unpack_from(fmt, self.data, at)[0]
            if value == 0:
                return names
            if value & ordinal_flag:
                names.append("#%d" % (value & 0xFFFF))
            else:
                names.append(self.string((value & 0x7FFFFFFF) + 2))  # after the 2-byte hint
            at += width

    def imports(self):
        """(dll, function) pairs of the import and the delay-load directories."""
        result = []
        if len(self.directories) > 1 and self.directories[1][0]:
            at = self.offset(self.directories[1][0])
            while True:
                lookup, _, _, name, first_thunk = struct.unpack_from("<IIIII", self.data, at)
                if name == 0:
                    break
                dll = self.string(name)
                result += [(dll, f) for f in self.thunks(lookup or first_thunk)]
                at += 20
        if len(self.directories) > 13 and self.directories[13][0]:
            at = self.offset(self.directories[13][0])
            while True:
                attributes, name, _, _, _, lookup = struct.unpack_from("<IIIIII", self.data, at)[:6]
                if name == 0:
                    break
                # Old-style descriptors hold virtual addresses instead of RVAs.
                if not attributes & 1:
                    raise PeError("old-style delay-load descriptor")
                dll = self.string(name)
                result += [(dll, f) for f in self.thunks(lookup)]
                at += 32
        return result


def read_list(path):
    """{(dll lower, function): (version, line number)}"""
    allowed = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) != 3 or fields[2] not in VERSIONS:
                raise SystemExit("%s:%d: expected 'DLL FUNCTION VERSION' with VERSION one of %s"
                                 % (path, number, ", ".join(VERSIONS)))
            key = (fields[0].lower(), fields[1])
            if key in allowed:
                raise SystemExit("%s:%d: %s!%s listed twice" % (path, number, fields[0], fields[1]))
            allowed[key] = (fields[2], number)
    return allowed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--oldest", choices=VERSIONS)
    parser.add_argument("--list", default=DEFAULT_LIST)
    parser.add_argument("--dump", action="store_true")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    if not args.dump and not args.oldest:
        parser.error("--oldest is required")

    allowed = {} if args.dump else read_list(args.list)
    failed = False
    for program in args.programs:
        try:
            imports = Pe(program).imports()
        except (OSError, PeError, struct.error, ValueError) as error:
            print("check-imports: %s: cannot read its import table: %s" % (program, error), file=sys.stderr)
            failed = True
            continue
        if args.dump:
            for dll, function in sorted(set(imports), key=lambda i: (i[0].lower(), i[1])):
                print("%-14s %s" % (dll.lower(), function))
            continue
        if not imports:
            # A program always imports something; none means the table was not found.
            print("check-imports: %s: no imports found" % program, file=sys.stderr)
            failed = True
            continue
        too_new = []
        for dll, function in sorted(set(imports)):
            entry = allowed.get((dll.lower(), function))
            if entry is None:
                too_new.append("%s!%s (not in the reviewed list %s)" % (dll, function, args.list))
            elif VERSIONS.index(entry[0]) > VERSIONS.index(args.oldest):
                too_new.append("%s!%s (needs %s, line %d)" % (dll, function, entry[0], entry[1]))
        if too_new:
            print("check-imports: %s: imports not cleared for %s:" % (program, args.oldest), file=sys.stderr)
            for line in too_new:
                print("  " + line, file=sys.stderr)
            failed = True
        else:
            print("check-imports: %s: %d imports, all present on %s" % (program, len(set(imports)), args.oldest))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
