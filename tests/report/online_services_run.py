#!/usr/bin/env python3
"""Runs the online-services Wine test against the maker's service, started here on 127.0.0.1 with a
port of its own and a data folder of its own, then checks what the service stored.

    online_services_run.py --service EXE --loader WINE_LOADER --test TEST_EXE

The Wine prefix comes from WINEPREFIX (the CTest fixture made it). The test and the runner share
C:\\ox-tests\\online-exchange: the published version (the service reads it for every request) and
what the test expects the service to hold. Exits 77 (CTest's skip) when the service was not built.
"""
import argparse
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading

SKIP = 77
EXCHANGE_WIN = "C:\\ox-tests\\online-exchange"
EXPECTED_UPLOADS = ("typed", "empty")


def skip(reason):
    print("#" * 88)
    print("## SKIPPED: the online-services test did not run.")
    print(f"## Why: {reason}")
    print("## Build the host preset first (scripts/test.sh does), or configure with -DOX_SERVICE_EXE=...")
    print("#" * 88)
    return SKIP


def start_service(exe, data, version_file):
    service = subprocess.Popen([exe, "--listen", "127.0.0.1:0", "--data", data, "--version-file", version_file],
                               stdout=subprocess.PIPE, stderr=sys.stderr, text=True)
    ready, _, _ = select.select([service.stdout], [], [], 30)
    line = service.stdout.readline().strip() if ready else ""
    prefix = "listening on 127.0.0.1:"
    if not line.startswith(prefix) or not line[len(prefix):].isdigit():
        service.kill()
        service.wait()
        raise RuntimeError(f"the service did not say where it listens: {line!r}")
    # Whatever else it prints is passed on, so that a full pipe never stalls it.
    threading.Thread(target=lambda: [print(f"service: {rest}", end="") for rest in service.stdout], daemon=True).start()
    return service, int(line[len(prefix):])


def listed(exe, data, kind):
    out = subprocess.run([exe, "--data", data, "--list", kind], check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def check_uploads(exe, data, exchange):
    problems = []
    uploads = listed(exe, data, "uploads")
    for name in EXPECTED_UPLOADS:
        stem = os.path.join(exchange, f"upload-{name}")
        if not os.path.exists(stem + ".log"):
            problems.append(f"upload {name}: the test left no expectation (did its case fail?)")
            continue
        log, email = read(stem + ".log"), read(stem + ".email").decode("utf-8")
        path = read(stem + ".path").decode("utf-8")
        def same_bytes(upload):
            stored = os.path.join(data, "uploads", upload.get("stored_name", ""))
            return os.path.isfile(stored) and read(stored) == log and upload.get("size") == len(log)
        matches = [u for u in uploads if u.get("email") == email and u.get("client_filename") == path and same_bytes(u)]
        if len(matches) != 1:
            problems.append(f"upload {name}: {len(matches)} stored uploads hold the debug log's {len(log)} bytes with"
                            f" e-mail {email!r} and file name {path!r}; the service holds {uploads}")
    if len(uploads) != len(EXPECTED_UPLOADS):
        problems.append(f"{len(uploads)} uploads stored, {len(EXPECTED_UPLOADS)} expected: nothing else may arrive")
    return problems


# The two feedback reports the test sends, told apart by their version field: the Scan's, with the
# prefix's facts, and a direct one whose text and language need more than one byte per character.
FEEDBACK = {
    "scan": {"OS": "Windows Seven", "BITS": "64 bits", "LANG": "English", "VER": "8.5.1"},
    "direct": {"OS": "Windows XP", "BITS": "32 bits", "LANG": "\u0420\u0443\u0441\u0441\u043a\u0438\u0439",
               "VER": "8.5.1-direct", "INFECTION": "Fake.AV|Ransom.Lock", "IMPORTANT": "x"},
}


def check_feedback(exe, data, exchange):
    feedback = listed(exe, data, "feedback")
    problems = []
    if len(feedback) != len(FEEDBACK):
        problems.append(f"{len(feedback)} feedback reports stored, {len(FEEDBACK)} expected")
    for name, facts in FEEDBACK.items():
        expected = os.path.join(exchange, f"feedback-{name}.txt")
        if not os.path.exists(expected):
            problems.append(f"feedback {name}: the test left no text (did its case fail?)")
            continue
        text = read(expected).decode("utf-8-sig")
        matches = [f for f in feedback if f.get("VER") == facts["VER"]]
        if len(matches) != 1:
            problems.append(f"feedback {name}: {len(matches)} stored with VER {facts['VER']!r}")
            continue
        got = matches[0]
        if got.get("text") != text:
            problems.append(f"feedback {name}: the text differs:\n--- stored\n{got.get('text')!r}\n--- sent\n{text!r}")
        for key, value in facts.items():
            if got.get(key) != value:
                problems.append(f"feedback {name}: {key} is {got.get(key)!r}, not {value!r}")
        for key in ("INFECTION", "IMPORTANT"):
            if key not in got:
                problems.append(f"feedback {name}: no {key} field")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", default="")
    parser.add_argument("--loader", required=True)
    parser.add_argument("--test", required=True)
    args = parser.parse_args()
    if not args.service or not os.access(args.service, os.X_OK):
        return skip(f"no service program at {args.service!r}")

    exchange = os.path.join(os.environ["WINEPREFIX"], "drive_c", "ox-tests", "online-exchange")
    shutil.rmtree(exchange, ignore_errors=True)
    os.makedirs(exchange)
    version_file = os.path.join(exchange, "version.txt")
    with open(version_file, "w") as f:
        f.write("8.5.1")
    data = tempfile.mkdtemp(prefix="ox-online-")
    try:
        service, port = start_service(args.service, data, version_file)
        try:
            env = dict(os.environ, OX_TEST_SERVICE_URL=f"http://127.0.0.1:{port}", OX_TEST_EXCHANGE_DIR=EXCHANGE_WIN)
            status = subprocess.run([args.loader, args.test, "--gtest_brief=1"], env=env).returncode
        finally:
            service.terminate()
            try:
                service.wait(timeout=20)
            except subprocess.TimeoutExpired:
                service.kill()
                service.wait()
        problems = check_uploads(args.service, data, exchange) + check_feedback(args.service, data, exchange)
        for problem in problems:
            print(f"online_services_run: {problem}")
        if not problems:
            print("online_services_run: the service holds both debug logs byte for byte and both feedback reports")
        return 1 if status != 0 or problems else 0
    finally:
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
