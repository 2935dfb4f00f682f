#!/usr/bin/env python3
"""The database tool: the same source gives the same bytes, the scrambling is the XOR with the key,
and each rule of the validation rejects a source broken in one place (each case on a fresh copy).

    build_tool_test.py TOOL SOURCE_DIR KEY
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

TOOL, SOURCE, KEY = sys.argv[1:4]
# The tables whose rows find a family, with the column naming it.
DETECTING = [("PATTERNS", "Enum"), ("SIGNATURES", "SigName"), ("HASHES_MD5", "SigName"), ("GUID_BL", "SigName"),
             ("WINDOWS_BL", "OwnerName"), ("FILES_PARTICULAR", "OwnerName"), ("FILES_BL", "OwnerName"),
             ("SERVICES_BL", "OwnerName"), ("REG_VALUES_BL", "OwnerName"), ("FILES_BL_PATHS", "OwnerName")]
ENABLED = ("SIGNATURES", "HASHES_MD5", "WINDOWS_BL")
failures = []


def run(source, output, *extra):
    return subprocess.run([sys.executable, TOOL, source, output, "--key", KEY, *extra],
                          capture_output=True, text=True)


def check(condition, what):
    if not condition:
        failures.append(what)


def append(path, line):
    with open(path, "a", encoding="utf-8") as f:
        f.write(line + "\n")


# Each case appends its lines to a fresh copy of the shipped source.
BROKEN = [
    ("family reference", [("FILES_BL.tsv", "x.exe\t\\N\tNo.Such.Family")]),
    ("duplicate EnumIndex", [("PATTERNS_ENUM.tsv", "Dup.Family\tDuplicate\t90\t1\thttp://x/")]),
    ("duplicate Name", [("PATTERNS_ENUM.tsv", "Test.EICAR\tOther name\t999\t1\thttp://x/")]),
    ("family without URL", [("PATTERNS_ENUM.tsv", "No.Url\tNo URL\t998\t1\t\\N")]),
    ("odd signature", [("SIGNATURES.tsv", "Test.EICAR\t4D5A9\t1")]),
    ("non-hex signature", [("SIGNATURES.tsv", "Test.EICAR\t4D5G4D5A\t1")]),
    ("short signature", [("SIGNATURES.tsv", "Test.EICAR\t4D5A\t1")]),
    ("lower-case hash", [("HASHES_MD5.tsv", "44d88612fea8a8f36de82e1278abb02f\t1\tTest.EICAR")]),
    ("short hash", [("HASHES_MD5.tsv", "44D88612\t1\tTest.EICAR")]),
    ("unclosed GLOB bracket", [("FILES_BL_PATHS.tsv", "*\\[Bad\\*\tTest.EICAR")]),
    ("GLOB matching everything", [("FILES_BL.tsv", "*\t\\N\tTest.EICAR")]),
    ("LIKE matching everything", [("WINDOWS_BL.tsv", "%\tTest.EICAR\t1")]),
    ("bad pattern count", [("PATTERNS.tsv", "#{x}\tTest.EICAR")]),
    ("Enabled other than 0/1", [("WINDOWS_BL.tsv", "Bad Window\tTest.EICAR\t2")]),
    ("unknown path macro", [("FILES_BL.tsv", "y.exe\t@@NOPE@@\tTest.EICAR")]),
    ("wrong field count", [("DNS_WL.tsv", "1.1.1.1")]),
    ("integer column", [("WINDOWS_BL.tsv", "Bad Window\tTest.EICAR\tyes")]),
    # A threat family that nothing finds; a disabled row finds nothing.
    ("family no row finds", [("PATTERNS_ENUM.tsv", "Rootkit.Nothing\tRootkit Nothing\t97\t2\thttp://x/")]),
    ("family found only by a disabled row", [("PATTERNS_ENUM.tsv", "Rogue.Off\tRogue Off\t96\t20\thttp://x/"),
                                             ("WINDOWS_BL.tsv", "Rogue Off Window\tRogue.Off\t0")]),
    ("white-list row owned by a threat family", [("FILES_WL_PATHS.tsv", "?:\\Tools\\\tRootkit.TDL")]),
    ("detection row owned by a white-list owner", [("FILES_BL.tsv", "owned.exe\t\\N\tLegit.Software")]),
    ("signer owned by a threat family", [("SIGNERS_WL.tsv", "Evil Signer Ltd\tRootkit.TDL")]),
    # White-listed folders that take in the folders below them.
    ("white folder ending in \\*",
     [("FILES_WL_PATHS.tsv", "?:\\[Ww][Ii][Nn][Nn][Tt]\\[Ss]ystem32\\*\tLegit.Microsoft")]),
    ("white folder with * in its last name", [("FILES_WL_PATHS.tsv", "?:\\Program Files\\Vendor*\\\tLegit.Software")]),
    ("white folder without trailing backslash", [("FILES_WL_PATHS.tsv", "?:\\Program Files\\Vendor\tLegit.Software")]),
    # Duplicates: the second row is never reached, or makes a one-row lookup answer "not found".
    ("duplicate name row", [("FILES_BL.tsv", "CltMngSvc.exe\t\\N\tHijack.Conduit")]),
    ("same name for other folders", [("FILES_BL.tsv", "CltMngSvc.exe\t@@WIN@@\tHijack.Conduit")]),
    ("duplicate window title in other case", [("WINDOWS_BL.tsv", "security tool\tRogue.SecurityTool\t1")]),
    ("duplicate GUID in other case", [("GUID_BL.tsv", "{07b18ea1-a523-4961-b6bb-170de4475cca}\tHijack.MyWebSearch")]),
    ("duplicate hash", [("HASHES_MD5.tsv", "44D88612FEA8A8F36DE82E1278ABB02F\t1\tTest.EICAR")]),
    ("duplicate name pattern in other case", [("PATTERNS.tsv", "#{8}.EXE\tRansom.Urausy")]),
    ("duplicate driver in other case", [("DRIVERS_WL.tsv", "NTFS.SYS\tMicrosoft")]),
    ("duplicate white folder", [("FILES_WL_PATHS.tsv",
                                 "?:\\[Ww][Ii][Nn][Dd][Oo][Ww][Ss]\\[Ss][Yy][Ss][Tt][Ee][Mm]32\\\tLegit.Microsoft")]),
    ("duplicate signer in other case", [("SIGNERS_WL.tsv", "GOOGLE INC\tLegit.Software")]),
    # Signer names are compared whole.
    ("empty signer", [("SIGNERS_WL.tsv", "\tLegit.Software")]),
    ("signer with GLOB wildcard", [("SIGNERS_WL.tsv", "Google*\tLegit.Software")]),
    ("signer with GLOB class", [("SIGNERS_WL.tsv", "[Gg]oogle Inc\tLegit.Software")]),
    ("signer with surrounding blank", [("SIGNERS_WL.tsv", " Valve Software\tLegit.Software")]),
]

# Near misses of those rules that are right and must build.
ACCEPTED = [
    ("name differing in letter case (GLOB compares case)", [("FILES_BL.tsv", "cltmngsvc.exe\t\\N\tHijack.Conduit")]),
    ("white folder with * before its last name", [("FILES_WL_PATHS.tsv", "?:\\Users\\*\\Vendor\\\tLegit.Software")]),
    ("bootkit found by the boot-sector check alone",
     [("PATTERNS_ENUM.tsv", "Rootkit.Boot\tBootkit Boot\t95\t2\thttp://x/")]),
    ("new signer", [("SIGNERS_WL.tsv", "Example Software Ltd\tLegit.Software")]),
    ("signer with % and _, ordinary letters to the program", [("SIGNERS_WL.tsv", "Example_Devices 100%\tLegit.Software")]),
]

with tempfile.TemporaryDirectory() as work:
    first, second = os.path.join(work, "a.bin"), os.path.join(work, "b.bin")
    plain = os.path.join(work, "plain.db")
    result = run(SOURCE, first, "--plain", plain)
    check(result.returncode == 0, "the shipped source builds: " + result.stderr)
    check(run(SOURCE, second).returncode == 0, "second build")
    with open(first, "rb") as a, open(second, "rb") as b, open(plain, "rb") as p:
        scrambled, again, clear = a.read(), b.read(), p.read()
    check(scrambled == again, "deterministic: the same source gives the same bytes")
    key = bytes.fromhex(KEY)
    check(bytes(x ^ key[i % 22] for i, x in enumerate(scrambled)) == clear, "scrambled = plain XOR key")
    check(clear.startswith(b"SQLite format 3\0") and not scrambled.startswith(b"SQLite"), "only the plain file reads")
    families = sqlite3.connect(plain).execute("select count(*) from PATTERNS_ENUM where EnumIndex<>0").fetchone()[0]
    check(families >= 40, f"at least 40 families ({families})")

    # Every threat family that rows can find has at least two enabled rows that find it.
    database = sqlite3.connect(plain)
    union = " union all ".join(
        f"select {column} as family from {table}" + (" where Enabled=1" if table in ENABLED else "")
        for table, column in DETECTING)
    for name, display, count in database.execute(
            f"select Name, EnumName, (select count(*) from ({union}) where family=Name) from PATTERNS_ENUM "
            "where EnumIndex not in (0, 4, 8, 9)"):
        if display.startswith("Bootkit "):
            continue  # the boot-sector check finds them; their rows are extra
        check(count >= 2, f"{name}: {count} enabled detection rows")

    for (what, lines), must_build in [(case, False) for case in BROKEN] + [(case, True) for case in ACCEPTED]:
        copy = os.path.join(work, "broken")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(SOURCE, copy, ignore=shutil.ignore_patterns("CMakeLists.txt"))
        for table, line in lines:
            append(os.path.join(copy, table), line)
        # The message names the file and line of the case's first row (the last line equal to it).
        with open(os.path.join(copy, lines[0][0]), encoding="utf-8") as f:
            numbered = f.read().splitlines()
        where = f"{lines[0][0]}:{len(numbered) - numbered[::-1].index(lines[0][1])}:"
        result = run(copy, os.path.join(work, "broken.bin"))
        if must_build:
            check(result.returncode == 0, f"accepts: {what}: {result.stderr}")
        else:
            check(result.returncode != 0 and "build_signature_db:" in result.stderr and where in result.stderr,
                  f"rejects: {what}: {result.stderr}")

for failure in failures:
    print("FAILED:", failure)
print(f"{len(BROKEN)} broken and {len(ACCEPTED)} near-miss sources, {len(failures)} failures")
sys.exit(1 if failures else 0)
