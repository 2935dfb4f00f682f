#!/usr/bin/env python3
"""The source entries the set-up writes (scripts/deb-src-entries.sh), made from a machine's own APT
configuration in a throw-away root: a mirror of its own in sources.list (one-line form, with
options), the security suite in a deb822 file with an inline comment, a third-party repository and
a disabled file that must be left out.

    deb_src_entries_test.py SCRIPT
"""

import os
import subprocess
import sys
import tempfile

script = sys.argv[1]
failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def run(root):
    result = subprocess.run(["bash", script, root], capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


def stanzas(text):
    out = []
    for block in text.strip().split("\n\n"):
        fields = {}
        for line in block.splitlines():
            name, _, value = line.partition(":")
            fields[name] = value.strip()
        out.append(fields)
    return out


with tempfile.TemporaryDirectory() as root:
    write(root, "etc/os-release", 'NAME="Debian GNU/Linux"\nVERSION_CODENAME=bookworm\n')
    write(root, "etc/apt/sources.list",
          "# the site's own mirror\n"
          "deb [arch=amd64 signed-by=/etc/apt/keyrings/site.gpg] http://mirror.site.test/debian bookworm main contrib\n"
          "deb http://mirror.site.test/debian bookworm-updates main\n"
          "deb-src http://elsewhere.test/debian sid main\n")
    write(root, "etc/apt/sources.list.d/security.sources",
          "Types: deb\n"
          "# pinned snapshot: http://snapshot.test/archive\n"
          "URIs: http://mirror.site.test/debian-security\n"
          "Suites: bookworm-security\n"
          "Components: main\n"
          "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"
          "\n"
          "Types: deb\n"
          "URIs: https://vendor.test/apt\n"
          "Suites: nodistro\n"
          "Components: main\n")
    write(root, "etc/apt/sources.list.d/old.sources.disabled",
          "Types: deb\nURIs: http://disabled.test/debian\nSuites: bookworm\nComponents: main\n")
    write(root, "etc/apt/sources.list.d/off.sources",
          "Types: deb\nURIs: http://off.test/debian\nSuites: bookworm\nComponents: main\nEnabled: no\n")

    status, out, err = run(root)
    expect(status == 0, f"status {status}: {err}")
    got = stanzas(out)
    expected = [
        {"Types": "deb-src", "URIs": "http://mirror.site.test/debian", "Suites": "bookworm",
         "Components": "main contrib", "Signed-By": "/etc/apt/keyrings/site.gpg", "Architectures": "amd64"},
        {"Types": "deb-src", "URIs": "http://mirror.site.test/debian", "Suites": "bookworm-updates",
         "Components": "main"},
        {"Types": "deb-src", "URIs": "http://mirror.site.test/debian-security", "Suites": "bookworm-security",
         "Components": "main", "Signed-By": "/usr/share/keyrings/debian-archive-keyring.gpg"},
    ]
    expect(got == expected, f"entries:\n{out}\nexpected {expected}")
    for absent in ("deb.debian.org", "vendor.test", "disabled.test", "off.test", "elsewhere.test"):
        expect(absent not in out, f"{absent} must not be in:\n{out}")

# An inline keyring (continuation lines) stays whole and several suites are narrowed to the release.
with tempfile.TemporaryDirectory() as root:
    write(root, "etc/os-release", "VERSION_CODENAME=trixie\n")
    write(root, "etc/apt/sources.list.d/debian.sources",
          "Types: deb deb-src-not\n"
          "URIs: http://m.test/debian\n"
          "Suites: trixie trixie-updates bookworm\n"
          "Components: main\n"
          "Signed-By:\n"
          " -----BEGIN PGP PUBLIC KEY BLOCK-----\n"
          " .\n"
          " AAAA\n"
          " -----END PGP PUBLIC KEY BLOCK-----\n")
    status, out, err = run(root)
    expect(status == 0, f"status {status}: {err}")
    expect("Suites: trixie trixie-updates\n" in out, f"suites not narrowed:\n{out}")
    expect("Signed-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n AAAA\n -----END PGP PUBLIC KEY BLOCK-----\n" in out,
           f"inline key not kept whole:\n{out}")

# Nothing of the release to copy: a clear failure, no guessed address.
with tempfile.TemporaryDirectory() as root:
    write(root, "etc/os-release", "VERSION_CODENAME=bookworm\n")
    write(root, "etc/apt/sources.list", "deb https://vendor.test/apt stable main\n")
    status, out, err = run(root)
    expect(status == 1 and out == "", f"status {status}, output {out!r}")
    expect("no deb entry of bookworm" in err, f"message: {err!r}")

# The set-up writes what the script makes and carries no address of its own.
with open(os.path.join(os.path.dirname(script), "install-deps.sh")) as f:
    setup = f.read()
expect("deb-src-entries.sh" in setup, "install-deps.sh does not use deb-src-entries.sh")
expect("http://" not in setup and "https://" not in setup, "install-deps.sh carries an address")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
