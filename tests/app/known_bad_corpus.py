#!/usr/bin/env python3
"""Writes the known-bad corpus table from the signature sources: one row per artefact that a row of
FILES_BL, FILES_BL_PATHS, PATTERNS, FILES_PARTICULAR, REG_VALUES_BL, SERVICES_BL, GUID_BL or WINDOWS_BL
describes, with its pattern made into one concrete name.

    known_bad_corpus.py SIGNATURES_DIR OUTPUT.cpp
"""
import os
import re
import sys


def read_table(folder, name):
    rows = []
    with open(os.path.join(folder, name + ".tsv"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("//"):
                continue
            rows.append(line.split("\t"))
    header = rows[0]
    return [dict(zip(header, row)) for row in rows[1:]]


def from_glob(pattern):
    # "*" any text, "?" one character, "[Bb]" one of a class: the first of the class.
    text = re.sub(r"\[([^\]]+)\]", lambda m: m.group(1)[0], pattern)
    return text.replace("*", "Corpus").replace("?", "x")


def from_like(pattern):
    return pattern.replace("%", "").replace("_", "1")


def from_token_pattern(pattern):
    # "#{8}" eight digits, "#{10+}" at least ten, "l{2}" the letter twice, "*" any character.
    def digits(m):
        return "".join(str((i + 1) % 10) for i in range(int(m.group(1))))
    text = re.sub(r"#\{(\d+)\+?\}", digits, pattern)
    text = re.sub(r"(.)\{(\d+)\+?\}", lambda m: m.group(1) * int(m.group(2)), text)
    return text.replace("*", "x")


def from_mask(mask):
    # "^" upper-case, "!" lower-case, "%" upper-case or digit, "#" digit, "*" any, "$" the rest.
    out = []
    for i, c in enumerate(mask):
        out.append({"^": "K", "!": "k", "%": "K", "#": str((i + 1) % 10), "*": "x", "$": ""}.get(c, c))
    return "".join(out)


def first_folder(allowed):
    if allowed in ("", "\\N"):
        return ""
    return allowed.split(";")[0]


def literal(text):
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif ord(c) < 128:
            out.append(c)
        else:
            out.append("\\u%04X" % ord(c))
    return 'L"' + "".join(out) + '"'


def main():
    folder, output = sys.argv[1:3]
    families = [r for r in read_table(folder, "PATTERNS_ENUM") if r["EnumIndex"] != "0"]
    artefacts = []
    for r in read_table(folder, "FILES_BL"):
        artefacts.append((r["OwnerName"], "kFile", from_glob(r["FileName"]), first_folder(r["AllowedPaths"])))
    folder_rows = read_table(folder, "FILES_BL_PATHS")
    for r in folder_rows:
        path = from_glob(r["FilePath"].strip("*").strip("\\"))
        artefacts.append((r["OwnerName"], "kFolder", "corpus.exe", "@@APPDATA@@\\" + path))
    # The family the program gives a running program in a black-listed folder (EnumIndex 4).
    for f in families:
        if f["EnumIndex"] == "4" and folder_rows:
            path = from_glob(folder_rows[0]["FilePath"].strip("*").strip("\\"))
            artefacts.append((f["Name"], "kProcess", "corpusrun.exe", "@@APPDATA@@\\" + path))
    for r in read_table(folder, "PATTERNS"):
        # Anywhere: a pattern knows no folder, and the particular files' folders stay theirs alone.
        artefacts.append((r["Enum"], "kNamePattern", from_token_pattern(r["Name"]), ""))
    for r in read_table(folder, "FILES_PARTICULAR"):
        artefacts.append((r["OwnerName"], "kParticular", from_mask(r["FileName"]), first_folder(r["AllowedPaths"])))
    for r in read_table(folder, "REG_VALUES_BL"):
        artefacts.append((r["OwnerName"], "kRunValue", from_glob(r["FileName"]), ""))
    for r in read_table(folder, "SERVICES_BL"):
        artefacts.append((r["OwnerName"], "kService", from_glob(r["FileName"]), ""))
    for r in read_table(folder, "GUID_BL"):
        artefacts.append((r["SigName"], "kClassId", r["GUID"], ""))
    for r in read_table(folder, "WINDOWS_BL"):
        if r["Enabled"] == "1":
            artefacts.append((r["OwnerName"], "kWindow", from_like(r["WindowName"]), ""))
    lines = ["// Generated from signatures/*.tsv by tests/app/known_bad_corpus.py; do not edit.",
             '#include "tests/app/known_bad_corpus.h"', "",
             "extern const KnownBadFamily kKnownBadFamilies[] = {"]
    lines += ["    {%s, %s}," % (literal(f["Name"]), literal(f["EnumName"])) for f in families]
    lines += ["};", "extern const unsigned kKnownBadFamilyCount = %d;" % len(families), "",
              "extern const KnownBadArtefact kKnownBadArtefacts[] = {"]
    lines += ["    {%s, KnownBadKind::%s, %s, %s}," % (literal(a[0]), a[1], literal(a[2]), literal(a[3]))
              for a in artefacts]
    lines += ["};", "extern const unsigned kKnownBadArtefactCount = %d;" % len(artefacts), ""]
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
