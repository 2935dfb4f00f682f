#!/usr/bin/env python3
"""Validates JSON reports of the console program against report/ox-report.schema.json.

  json_schema_check.py SCHEMA --sample EXE   the hostile fixture's report, written by EXE
  json_schema_check.py SCHEMA --folder DIR   every *.json the Windows tests left in DIR
"""
import json
import pathlib
import subprocess
import sys

import jsonschema


def validate(validator, text, name):
    try:
        report = json.loads(text)
    except ValueError as error:
        sys.exit(f"{name}: not JSON: {error}")
    errors = sorted(validator.iter_errors(report), key=lambda e: list(e.path))
    if errors:
        for error in errors[:10]:
            print(f"{name}: {'/'.join(map(str, error.path))}: {error.message}", file=sys.stderr)
        sys.exit(f"{name}: {len(errors)} schema errors")
    return report


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("--sample", "--folder"):
        sys.exit(__doc__)
    schema = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
    jsonschema.Draft7Validator.check_schema(schema)
    validator = jsonschema.Draft7Validator(schema)
    if sys.argv[2] == "--sample":
        raw = subprocess.run([sys.argv[3]], check=True, capture_output=True).stdout
        # Strict UTF-8: a byte sequence that is not UTF-8 fails here, before any parsing.
        report = validate(validator, raw.decode("utf-8", errors="strict"), "sample")
        values = [row["value"] for row in report["registry"]]
        expected = ['he said "hi"\r\nand left\t\x01\x1f\x7f', "\u041f\u0440\u0438\u0432\u0435\u0442 \u4e2d \U0001F600"]
        for value in expected:
            if value not in values:
                sys.exit(f"sample: the value name {value!r} did not come back: {values!r}")
        if not any("\ufffd" in value for value in values):
            sys.exit("sample: the unpaired surrogate did not become U+FFFD")
        print(f"sample: valid, {len(values)} registry findings")
        return
    folder = pathlib.Path(sys.argv[3])
    files = sorted(folder.glob("*.json")) if folder.is_dir() else []
    if not files:
        sys.exit(f"{folder}: no JSON report to check (app_cli_tests writes them)")
    for path in files:
        validate(validator, path.read_bytes().decode("utf-8", errors="strict"), path.name)
        print(f"{path.name}: valid")


if __name__ == "__main__":
    main()
