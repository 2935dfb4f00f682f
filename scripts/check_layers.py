#!/usr/bin/env python3
"""Fails when an #include crosses the layer table of cmake/layers.cmake.

Checked for every source and header of the program's folders (the tests may reach any layer):
- a file includes its own folder or a folder its folder's row lists, nothing else;
- the rows are in order from the bottom up, so no two folders can include each other;
- a header that includes a Win32 system header carries the _win suffix, and a file without the
  suffix (a portable one, or a _posix backend) includes no _win header;
- the kernel driver (driver/) is built apart: it includes only its own files, and the rest of the
  program includes from it only the protocol header they share;
- the maker's web service (service/) is a program of its own beside this one: it includes its own
  files and platform/'s portable helpers only, and nothing of the program includes it.
Usage: check_layers.py [SOURCE_ROOT]  (default: the checkout this script is in)
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
TABLE = os.path.join(ROOT, 'cmake', 'layers.cmake')
DRIVER = 'driver'
DRIVER_PROTOCOL = 'driver/driver_protocol.h'
SERVICE = 'service'
SERVICE_MAY_USE = {SERVICE, 'platform'}
WIN32_HEADERS = {
    'windows.h', 'winternl.h', 'commctrl.h', 'shlobj.h', 'shellapi.h', 'aclapi.h', 'wbemidl.h', 'tlhelp32.h',
    'psapi.h', 'winsvc.h', 'wintrust.h', 'softpub.h', 'mscat.h', 'wincrypt.h', 'wininet.h', 'objbase.h',
    'unknwn.h', 'shlwapi.h', 'userenv.h', 'sddl.h', 'winioctl.h', 'ntddscsi.h', 'taskschd.h', 'mstask.h',
    'comdef.h', 'richedit.h', 'ntddk.h', 'wdm.h', 'ntifs.h',
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_ENDINGS = ('.h', '.hpp', '.c', '.cc', '.cpp')


def read_table():
    rows = []
    with open(TABLE, encoding='utf-8') as table:
        for line in table:
            match = re.match(r'\s*ox_layer\(\s*([a-z_]+)((?:\s+[a-z_]+)*)\s*\)', line)
            if match:
                rows.append((match.group(1), match.group(2).split()))
    return rows


def table_errors(rows):
    errors, seen = [], []
    for name, deps in rows:
        for dep in deps:
            if dep not in seen:
                errors.append(f'cmake/layers.cmake: {name} uses {dep}, which is not below it')
        if name in seen:
            errors.append(f'cmake/layers.cmake: {name} has two rows')
        seen.append(name)
    return errors


def is_win_name(path):
    return os.path.splitext(os.path.basename(path))[0].endswith('_win')


def file_errors(relative, allowed, folders):
    errors = []
    own = relative.split('/')[0]
    with open(os.path.join(ROOT, relative), encoding='utf-8', errors='replace') as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            where = f'{relative}:{number}'
            if kind == '<':
                if name.lower() in WIN32_HEADERS and relative.endswith('.h') and not is_win_name(relative) \
                        and own != DRIVER:
                    errors.append(f'{where}: a Win32-only header is named *_win.h (includes <{name}>)')
                continue
            top = name.split('/')[0]
            if own == SERVICE:
                if '/' in name and top not in SERVICE_MAY_USE:
                    errors.append(f'{where}: service/ stands apart and uses only platform/, not "{name}"')
                elif is_win_name(name):
                    errors.append(f'{where}: service/ uses only portable helpers, not the Win32-only "{name}"')
                continue
            if top == SERVICE:
                errors.append(f'{where}: service/ stands apart: the program does not include "{name}"')
                continue
            if own == DRIVER:
                if top != DRIVER and '/' in name:
                    errors.append(f'{where}: the driver includes only its own files, not "{name}"')
                continue
            if top == DRIVER:
                if name != DRIVER_PROTOCOL:
                    errors.append(f'{where}: only {DRIVER_PROTOCOL} is shared with the driver, not "{name}"')
                continue
            if top in folders and top != own and top not in allowed:
                errors.append(f'{where}: {own}/ may not include "{name}" (cmake/layers.cmake)')
            if is_win_name(name) and not is_win_name(relative):
                errors.append(f'{where}: a file without the _win suffix includes the Win32-only "{name}"')
    return errors


def main():
    rows = read_table()
    if not rows:
        print(f'check_layers: no layer rows in {TABLE}')
        return 1
    errors = table_errors(rows)
    folders = {name for name, _ in rows} | {DRIVER}
    allowed_of = dict(rows)
    checked = 0
    for folder in sorted(folders | {SERVICE}):
        base = os.path.join(ROOT, folder)
        for directory, _, names in os.walk(base):
            for name in sorted(names):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                relative = os.path.relpath(os.path.join(directory, name), ROOT).replace(os.sep, '/')
                errors += file_errors(relative, allowed_of.get(folder, []), folders)
                checked += 1
    for error in errors:
        print(error)
    print(f'check_layers: {checked} files, {len(errors)} crossing(s)')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
