#!/usr/bin/env python3
"""The check of the shipped driver (scripts/check-artifacts.sh driver32), against tiny images built
here by the MinGW compilers: a 32-bit native image that imports only from the kernel passes; one
that also imports a user DLL, one that imports a kernel function newer than Windows 2000 or one
missing from the reviewed list, a 32-bit console program and a 64-bit native image fail.

    check_driver_artifact_test.py CHECK_ARTIFACTS
"""

import os
import subprocess
import sys
import tempfile

checker = sys.argv[1]
failures = []

DRIVER = r"""
#include <ntddk.h>
NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
  (void)driver; (void)path;
  DbgPrint("x\n");
  return STATUS_SUCCESS;
}
"""

USER_IMPORT = r"""
#include <windows.h>
__declspec(dllimport) DWORD WINAPI GetTickCount(void);
DWORD NTAPI DriverEntry(void *driver, void *path) { (void)driver; (void)path; return GetTickCount(); }
"""

# RtlGetVersion is listed for XP: the kernel of Windows 2000 would refuse the driver.
NEWER_KERNEL_IMPORT = r"""
#include <ntddk.h>
NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
  (void)driver; (void)path;
  RTL_OSVERSIONINFOW version;
  version.dwOSVersionInfoSize = sizeof version;
  return RtlGetVersion(&version);
}
"""

# A real kernel export nobody reviewed.
UNLISTED_KERNEL_IMPORT = r"""
#include <ntddk.h>
NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
  (void)driver; (void)path;
  return (NTSTATUS)KeQueryTimeIncrement();
}
"""

PROGRAM = "int main(void) { return 0; }\n"


def build(folder, name, source, triple, extra):
    c_file = os.path.join(folder, name + ".c")
    with open(c_file, "w") as f:
        f.write(source)
    out = os.path.join(folder, name)
    subprocess.run([f"{triple}-gcc", "-o", out, c_file, *extra], check=True, capture_output=True)
    return out


def check(path):
    result = subprocess.run(["bash", checker, "driver32", path], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def native(triple, entry, libs):
    return [f"-I/usr/{triple}/include/ddk", "-nostdlib", "-shared", "-Wl,--subsystem,native",
            f"-Wl,--entry,{entry}", *libs]


with tempfile.TemporaryDirectory() as folder:
    cases = [
        ("driver32.sys", DRIVER, "i686-w64-mingw32",
         native("i686-w64-mingw32", "_DriverEntry@8", ["-lntoskrnl", "-lhal"]), True, "native driver"),
        ("user_import32.sys", USER_IMPORT, "i686-w64-mingw32",
         native("i686-w64-mingw32", "_DriverEntry@8", ["-lkernel32"]), False, "imports from kernel32.dll"),
        ("newer_import32.sys", NEWER_KERNEL_IMPORT, "i686-w64-mingw32",
         native("i686-w64-mingw32", "_DriverEntry@8", ["-lntoskrnl", "-lhal"]), False, "RtlGetVersion (needs xp"),
        ("unlisted_import32.sys", UNLISTED_KERNEL_IMPORT, "i686-w64-mingw32",
         native("i686-w64-mingw32", "_DriverEntry@8", ["-lntoskrnl", "-lhal"]), False,
         "KeQueryTimeIncrement (not in the reviewed list"),
        ("console32.exe", PROGRAM, "i686-w64-mingw32", [], False, "subsystem is not native"),
        ("driver64.sys", DRIVER, "x86_64-w64-mingw32",
         native("x86_64-w64-mingw32", "DriverEntry", ["-lntoskrnl", "-lhal"]), False, "not a PE"),
    ]
    for name, source, triple, extra, should_pass, said in cases:
        code, output = check(build(folder, name, source, triple, extra))
        if (code == 0) != should_pass:
            failures.append(f"{name}: exit {code}, expected {'pass' if should_pass else 'fail'}: {output}")
        elif said.lower() not in output.lower():
            failures.append(f"{name}: output lacks '{said}': {output}")
    code, output = check(os.path.join(folder, "missing.sys"))
    if code == 0 or "missing" not in output:
        failures.append(f"missing file: exit {code}: {output}")

for failure in failures:
    print("FAIL:", failure)
print(f"{7 - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
