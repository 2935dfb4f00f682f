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


BROKEN = [
    ("family reference", "FILES_BL.tsv", "x.exe\t\\N\tNo.Such.Family"),
    ("duplicate EnumIndex", "PATTERNS_ENUM.tsv", "Dup.Family\tDuplicate\t90\t1\thttp://x/"),
    ("duplicate Name", "PATTERNS_ENUM.tsv", "Test.EICAR\tOther name\t999\t1\thttp://x/"),
    ("family without URL", "PATTERNS_ENUM.tsv", "No.Url\tNo URL\t998\t1\t\\N"),
    ("odd signature", "SIGNATURES.tsv", "Test.EICAR\t4D5A9\t1"),
    ("non-hex signature", "SIGNATURES.tsv", "Test.EICAR\t4D5G4D5A\t1"),
    ("short signature", "SIGNATURES.tsv", "Test.EICAR\t4D5A\t1"),
    ("lower-case hash", "HASHES_MD5.tsv", "44d88612fea8a8f36de82e1278abb02f\t1\tTest.EICAR"),
    ("short hash", "HASHES_MD5.tsv", "44D88612\t1\tTest.EICAR"),
    ("unclosed GLOB bracket", "FILES_BL_PATHS.tsv", "*\\[Bad\\*\tTest.EICAR"),
    ("GLOB matching everything", "FILES_BL.tsv", "*\t\\N\tTest.EICAR"),
    ("LIKE matching everything", "WINDOWS_BL.tsv", "%\tTest.EICAR\t1"),
    ("bad pattern count", "PATTERNS.tsv", "#{x}\tTest.EICAR"),
    ("Enabled other than 0/1", "WINDOWS_BL.tsv", "Bad Window\tTest.EICAR\t2"),
    ("unknown path macro", "FILES_BL.tsv", "y.exe\t@@NOPE@@\tTest.EICAR"),
    ("wrong field count", "DNS_WL.tsv", "1.1.1.1"),
    ("integer column", "WINDOWS_BL.tsv", "Bad Window\tTest.EICAR\tyes"),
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

    for what, table, line in BROKEN:
        copy = os.path.join(work, "broken")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(SOURCE, copy, ignore=shutil.ignore_patterns("CMakeLists.txt"))
        append(os.path.join(copy, table), line)
        result = run(copy, os.path.join(work, "broken.bin"))
        check(result.returncode != 0 and "build_signature_db:" in result.stderr, f"rejects: {what}")

for failure in failures:
    print("FAILED:", failure)
print(f"{len(BROKEN)} broken sources, {len(failures)} failures")
sys.exit(1 if failures else 0)
