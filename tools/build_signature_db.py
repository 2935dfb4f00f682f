#!/usr/bin/env python3
"""Builds the signature database from its reviewable source and scrambles it for the program.

    build_signature_db.py SOURCE_DIR OUTPUT [--key HEX] [--plain PLAIN_DB]

SOURCE_DIR holds one tab-separated file per table (TABLE.tsv): a header line with the column
names, then one row per line; lines starting with "//" and blank lines are skipped, and "\\N"
stands for NULL. The rows are validated, stored in file order, and the database is written with
a fixed page size and VACUUMed, so the same source always gives the same bytes. OUTPUT is the
database XORed with the repeating 22-byte key (the program's build setting); --plain also keeps
the unscrambled file for inspection with the sqlite3 shell.
"""
import argparse
import os
import re
import sqlite3
import sys
import tempfile

TEXT, INT = "TEXT", "INTEGER"
NAME_LIST = (("FileName", TEXT), ("AllowedPaths", TEXT), ("OwnerName", TEXT))
PATH_LIST = (("FilePath", TEXT), ("OwnerName", TEXT))

SCHEMA = {
    "PATTERNS_ENUM": (("Name", TEXT), ("EnumName", TEXT), ("EnumIndex", INT), ("Priority", INT), ("URL", TEXT)),
    "PATTERNS": (("Name", TEXT), ("Enum", TEXT)),
    "SIGNATURES": (("SigName", TEXT), ("SigBytes", TEXT), ("Enabled", INT)),
    "HASHES_MD5": (("HASH", TEXT), ("Enabled", INT), ("SigName", TEXT)),
    "GUID_BL": (("GUID", TEXT), ("SigName", TEXT)),
    "DNS_WL": (("DNS", TEXT), ("Country", TEXT)),
    "WINDOWS_BL": (("WindowName", TEXT), ("OwnerName", TEXT), ("Enabled", INT)),
    "FILES_PARTICULAR": (("FileName", TEXT), ("AllowedPaths", TEXT), ("OwnerName", TEXT), ("Criteria", INT),
                         ("Flags", INT)),
    "FILES_WL": NAME_LIST, "FILES_BL": NAME_LIST, "FILES_WL_DLL": NAME_LIST, "SERVICES_BL": NAME_LIST,
    "REG_VALUES_BL": NAME_LIST, "REG_VALUES_WL": NAME_LIST,
    "FILES_BL_PATHS": PATH_LIST, "FILES_WL_PATHS": PATH_LIST,
    "WELL_KNOWN_FILES": NAME_LIST,
    "DRIVERS_WL": (("DriverName", TEXT), ("OwnerName", TEXT)),
    "FILES_TOCHECK": (("FileName", TEXT), ("FilePath", TEXT), ("ReplaceAllowedRoots", TEXT),
                      ("ReplaceBlacklistPaths", TEXT)),
    "SIGNERS_WL": (("SignerName", TEXT), ("OwnerName", TEXT)),
}

# Columns the program joins with PATTERNS_ENUM.Name: each must name a family.
FAMILY_COLUMNS = {
    "PATTERNS": "Enum", "SIGNATURES": "SigName", "HASHES_MD5": "SigName", "GUID_BL": "SigName",
    "WINDOWS_BL": "OwnerName", "FILES_PARTICULAR": "OwnerName", "FILES_WL": "OwnerName", "FILES_BL": "OwnerName",
    "FILES_WL_DLL": "OwnerName", "SERVICES_BL": "OwnerName", "REG_VALUES_BL": "OwnerName",
    "REG_VALUES_WL": "OwnerName", "FILES_BL_PATHS": "OwnerName", "FILES_WL_PATHS": "OwnerName",
    "SIGNERS_WL": "OwnerName",
}
GLOB_COLUMNS = {
    "HASHES_MD5": "HASH", "DNS_WL": "DNS", "FILES_WL": "FileName", "FILES_BL": "FileName",
    "FILES_WL_DLL": "FileName", "SERVICES_BL": "FileName", "REG_VALUES_BL": "FileName",
    "REG_VALUES_WL": "FileName", "FILES_BL_PATHS": "FilePath", "FILES_WL_PATHS": "FilePath",
}
LIKE_COLUMNS = {"GUID_BL": "GUID", "WINDOWS_BL": "WindowName", "WELL_KNOWN_FILES": "FileName",
                "DRIVERS_WL": "DriverName"}
LIST_COLUMNS = ("AllowedPaths", "ReplaceAllowedRoots", "ReplaceBlacklistPaths")
# Tables whose rows find a family (a row whose Enabled is not 1 finds nothing), and the white lists,
# whose owners must be white-list owners (EnumIndex 0), never a threat family.
DETECTING_TABLES = ("PATTERNS", "SIGNATURES", "HASHES_MD5", "GUID_BL", "WINDOWS_BL", "FILES_PARTICULAR", "FILES_BL",
                    "SERVICES_BL", "REG_VALUES_BL", "FILES_BL_PATHS")
WHITE_LIST_TABLES = ("FILES_WL", "FILES_WL_DLL", "REG_VALUES_WL", "FILES_WL_PATHS", "SIGNERS_WL")
# Families that the program finds by rules of its own (a black-listed folder, a file association, the
# boot sector), so no row needs to name them; likewise the bootkits (display name "Bootkit ..."),
# which may live in boot sectors and hidden disk areas alone, where the boot-sector check finds them.
FOUND_BY_THE_PROGRAM = {4, 8, 9}
BOOTKIT_PREFIX = "Bootkit "
# The columns that make a row distinct, and whether the program compares them without regard to case
# (LIKE, file names and folders, signer names). The name lists examine only the first row whose name
# pattern matches, so a second row with the same pattern is never reached, whatever its folders; the
# MD5, GUID and window lookups answer "not found" when two rows match.
NAME_KEY = (("FileName",), False)
DUPLICATE_KEYS = {
    "PATTERNS": (("Name",), True), "SIGNATURES": (("SigBytes",), False), "HASHES_MD5": (("HASH",), False),
    "GUID_BL": (("GUID",), True), "DNS_WL": (("DNS",), False), "WINDOWS_BL": (("WindowName",), True),
    "FILES_PARTICULAR": (("FileName", "AllowedPaths"), True),
    "FILES_WL": NAME_KEY, "FILES_BL": NAME_KEY, "FILES_WL_DLL": NAME_KEY, "SERVICES_BL": NAME_KEY,
    "REG_VALUES_BL": NAME_KEY, "REG_VALUES_WL": NAME_KEY,
    "FILES_BL_PATHS": (("FilePath",), False), "FILES_WL_PATHS": (("FilePath",), False),
    "WELL_KNOWN_FILES": (("FileName",), True), "DRIVERS_WL": (("DriverName",), True),
    "FILES_TOCHECK": (("FileName", "FilePath"), True), "SIGNERS_WL": (("SignerName",), True),
}
MACROS = {"@@WIN@@", "@@SYS32@@", "@@SYSWOW64@@", "@@APPDATA@@", "@@LOCALAPPDATA@@", "@@SYSDRV@@", "@@PROGRAMFILES@@",
          "@@PROGRAMFILESX86@@"}
PAGE_SIZE = 4096
KEY_SIZE = 22


class SourceError(Exception):
    pass


def read_table(path, table):
    columns = SCHEMA[table]
    rows = []
    header = None
    with open(path, encoding="utf-8", newline="\n") as source:
        for number, line in enumerate(source, 1):
            line = line.rstrip("\n").rstrip("\r")
            if not line.strip() or line.startswith("//"):  # "#" starts name patterns
                continue
            fields = line.split("\t")
            where = f"{os.path.basename(path)}:{number}"
            if header is None:
                header = fields
                if tuple(header) != tuple(name for name, _ in columns):
                    raise SourceError(f"{where}: header must be {' '.join(n for n, _ in columns)}")
                continue
            if len(fields) != len(columns):
                raise SourceError(f"{where}: {len(fields)} fields, {len(columns)} expected")
            row = []
            for (name, kind), field in zip(columns, fields):
                if field == "\\N":
                    row.append(None)
                elif kind == INT:
                    if not re.fullmatch(r"-?[0-9]+", field):
                        raise SourceError(f"{where}: {name} must be an integer, not {field!r}")
                    row.append(int(field))
                else:
                    row.append(field)
            rows.append((where, row))
    if header is None:
        raise SourceError(f"{os.path.basename(path)}: no header line")
    return rows


def glob_problem(pattern):
    """Why a GLOB pattern is malformed, or None. A "[" needs its "]" (a "]" right after "[" or "[^"
    is a member, not the end)."""
    i = 0
    while i < len(pattern):
        if pattern[i] == "[":
            j = i + 1
            if j < len(pattern) and pattern[j] == "^":
                j += 1
            if j < len(pattern) and pattern[j] == "]":
                j += 1
            close = pattern.find("]", j)
            if close < 0:
                return "unclosed ["
            i = close + 1
        else:
            i += 1
    if pattern.strip("*?") == "":
        return "matches everything"
    return None


def like_problem(pattern):
    if pattern.strip("%_") == "":
        return "matches everything"
    return None


def name_pattern_problem(pattern):
    """Token syntax of name patterns: a brace group holds a decimal count, optionally with "+"."""
    for group in re.findall(r"\{([^}]*)\}", pattern):
        if not re.fullmatch(r"[0-9]+\+?", group):
            return f"bad count {{{group}}}"
    if pattern.count("{") != pattern.count("}"):
        return "unbalanced braces"
    return None


def white_folder_problem(pattern):
    """Why a white-listed folder pattern takes in more than the folder it names, or None. It is matched
    against a folder written with its trailing backslash, and GLOB's "*" also matches backslashes: a
    pattern must end with the backslash, and its last folder name must hold no "*" ("...\\system32\\*"
    would white-list system32\\drivers\\ and every other folder below)."""
    if not pattern.endswith("\\"):
        return "must end with \\ (folders are matched with their trailing backslash)"
    if "*" in pattern[:-1].rsplit("\\", 1)[-1]:
        return "a * in the last folder name also white-lists every folder below it"
    return None


def signer_problem(name):
    """The program compares signer names whole and without regard to case, in its own code: "%" and
    "_" are ordinary letters there, and a GLOB wildcard would only suggest a pattern that never works."""
    if not name or name != name.strip():
        return "must be a name without surrounding blanks"
    if re.search(r"[*?\[\]]", name):
        return "is compared as a whole name: no wildcard characters"
    return None


def duplicate_problems(tables):
    problems = []
    for table, (key, ignore_case) in DUPLICATE_KEYS.items():
        positions = [[n for n, _ in SCHEMA[table]].index(column) for column in key]
        seen = {}
        for where, row in tables[table]:
            value = tuple("\\N" if row[p] is None else row[p].lower() if ignore_case else row[p] for p in positions)
            if value in seen:
                shown = " ".join(repr(row[p]) for p in positions)
                problems.append(f"{where}: {'/'.join(key)} {shown} already at {seen[value]}"
                                f"{' (letter case aside)' if ignore_case else ''}")
            else:
                seen[value] = where
    return problems


def family_problems(tables, indexes_by_name):
    """Detection rows naming white-list owners, white-list rows naming threat families, and threat
    families that no enabled row can find."""
    problems = []
    found = set()
    for table in DETECTING_TABLES + WHITE_LIST_TABLES:
        columns = [n for n, _ in SCHEMA[table]]
        position = columns.index(FAMILY_COLUMNS[table])
        enabled = columns.index("Enabled") if "Enabled" in columns else None
        for where, row in tables[table]:
            index = indexes_by_name.get(row[position])
            if index is None:
                continue  # reported as an unknown family
            if table in WHITE_LIST_TABLES and index != 0:
                problems.append(f"{where}: a white-list row names the threat family {row[position]!r}")
            elif table in DETECTING_TABLES and index == 0:
                problems.append(f"{where}: a detection row names the white-list owner {row[position]!r}")
            elif table in DETECTING_TABLES and (enabled is None or row[enabled] == 1):
                found.add(row[position])
    for where, (name, enum_name, index, _, _) in tables["PATTERNS_ENUM"]:
        if index and index not in FOUND_BY_THE_PROGRAM and not (enum_name or "").startswith(BOOTKIT_PREFIX) \
                and name not in found:
            problems.append(f"{where}: no enabled detection row ({', '.join(DETECTING_TABLES)}) finds the "
                            f"family {name!r}")
    return problems


def validate(tables, test_data=False):
    problems = []
    families = tables["PATTERNS_ENUM"]
    names, display_names, indexes = {}, {}, {}
    for where, (name, enum_name, index, priority, url) in families:
        # Test databases may leave EnumName NULL to show the program's fallback to the row's own name.
        if not name or (not enum_name and not test_data):
            problems.append(f"{where}: a family needs Name and EnumName")
        for seen, value, what in ((names, name, "Name"), (display_names, enum_name, "EnumName")):
            if value is not None and value in seen:
                problems.append(f"{where}: {what} {value!r} already at {seen[value]}")
            seen[value] = where
        # 0 means "no family index" (white-list owners); every real index names one family.
        if index is None:
            problems.append(f"{where}: EnumIndex is NULL")
        elif index != 0:
            if index in indexes:
                problems.append(f"{where}: EnumIndex {index} already at {indexes[index]}")
            indexes[index] = where
            if not test_data and (priority is None or not url or not url.startswith("http")):
                problems.append(f"{where}: a family with an index needs Priority and an http URL")
    for table, column in FAMILY_COLUMNS.items():
        position = [n for n, _ in SCHEMA[table]].index(column)
        for where, row in tables[table]:
            if row[position] not in names:
                problems.append(f"{where}: {column} {row[position]!r} names no PATTERNS_ENUM.Name")
    for table, column, check in [(t, c, glob_problem) for t, c in GLOB_COLUMNS.items()] + \
                                [(t, c, like_problem) for t, c in LIKE_COLUMNS.items()]:
        position = [n for n, _ in SCHEMA[table]].index(column)
        for where, row in tables[table]:
            value = row[position]
            problem = "empty" if not value else check(value)
            if problem:
                problems.append(f"{where}: {column} {value!r}: {problem}")
    for where, (sig_name, sig_bytes, enabled) in tables["SIGNATURES"]:
        if not sig_bytes or not re.fullmatch(r"([0-9A-F]{2})+", sig_bytes) or len(sig_bytes) < 8:
            problems.append(f"{where}: SigBytes must be upper-case hexadecimal, whole bytes, at least 4")
    for where, row in tables["HASHES_MD5"]:
        if not re.fullmatch(r"[0-9A-F*?\[\]]+", row[0] or "") or (re.fullmatch(r"[0-9A-F]+", row[0])
                                                                 and len(row[0]) != 32):
            problems.append(f"{where}: HASH must be 32 upper-case hexadecimal digits (or a GLOB over them)")
    for table in ("SIGNATURES", "HASHES_MD5", "WINDOWS_BL"):
        position = [n for n, _ in SCHEMA[table]].index("Enabled")
        for where, row in tables[table]:
            if row[position] not in (0, 1):
                problems.append(f"{where}: Enabled must be 0 or 1")
    for where, (pattern, _) in tables["PATTERNS"]:
        problem = "empty" if not pattern else name_pattern_problem(pattern)
        if problem:
            problems.append(f"{where}: pattern {pattern!r}: {problem}")
    for where, (signer, _) in tables["SIGNERS_WL"]:
        problem = signer_problem(signer)
        if problem:
            problems.append(f"{where}: SignerName {signer!r} {problem}")
    problems += duplicate_problems(tables)
    # Test databases hold rows that show the program's behaviour with imperfect data (a folder row
    # that takes in its subfolders, a family found by nothing).
    if not test_data:
        for where, (pattern, _) in tables["FILES_WL_PATHS"]:
            problem = pattern and white_folder_problem(pattern)
            if problem:
                problems.append(f"{where}: white-listed folder {pattern!r} {problem}")
        problems += family_problems(tables, {name: index for _, (name, _, index, _, _) in families})
    for table, columns in SCHEMA.items():
        for position, (column, _) in enumerate(columns):
            if column not in LIST_COLUMNS and not (table == "FILES_TOCHECK" and column == "FilePath"):
                continue
            for where, row in tables[table]:
                for macro in re.findall(r"@@[^@]*@@", row[position] or ""):
                    if macro not in MACROS:
                        problems.append(f"{where}: unknown path macro {macro}")
    return problems


def build(source_dir, test_data=False):
    tables = {}
    for table in SCHEMA:
        path = os.path.join(source_dir, table + ".tsv")
        tables[table] = read_table(path, table) if os.path.exists(path) else []
    problems = validate(tables, test_data)
    if problems:
        raise SourceError("\n".join(problems))
    handle, temp_path = tempfile.mkstemp(suffix=".db")
    os.close(handle)
    os.unlink(temp_path)
    try:
        connection = sqlite3.connect(temp_path, isolation_level=None)
        connection.execute(f"PRAGMA page_size={PAGE_SIZE}")
        connection.execute("PRAGMA journal_mode=OFF")
        connection.execute("BEGIN")
        for table, columns in SCHEMA.items():
            connection.execute(f"CREATE TABLE {table} ({', '.join(f'{n} {k}' for n, k in columns)})")
            marks = ",".join("?" for _ in columns)
            connection.executemany(f"INSERT INTO {table} VALUES ({marks})", [row for _, row in tables[table]])
        connection.execute("COMMIT")
        connection.execute("VACUUM")
        connection.close()
        with open(temp_path, "rb") as built:
            return built.read()
    finally:
        if os.path.exists(temp_path):
            os.unlink(temp_path)


def scramble(data, key):
    return bytes(b ^ key[i % len(key)] for i, b in enumerate(data))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("source_dir")
    parser.add_argument("output")
    parser.add_argument("--key", required=True, help="the 22-byte key as 44 hexadecimal digits")
    parser.add_argument("--plain", help="also write the unscrambled database here")
    parser.add_argument("--test-data", action="store_true",
                        help="allow families without display name, priority or URL (test databases)")
    args = parser.parse_args()
    if not re.fullmatch(r"[0-9A-Fa-f]{%d}" % (2 * KEY_SIZE), args.key):
        sys.exit(f"build_signature_db: the key must be {KEY_SIZE} bytes in hexadecimal")
    try:
        plain = build(args.source_dir, args.test_data)
    except (SourceError, OSError) as error:
        sys.exit(f"build_signature_db: {error}")
    if args.plain:
        with open(args.plain, "wb") as out:
            out.write(plain)
    with open(args.output, "wb") as out:
        out.write(scramble(plain, bytes.fromhex(args.key)))


if __name__ == "__main__":
    main()
