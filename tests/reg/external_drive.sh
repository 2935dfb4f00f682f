#!/usr/bin/env bash
# Gives the test prefix a second Windows installation on drive D: for the duration of one test
# command, then takes the drive away again, so that no other test meets it.
#
#   external_drive.sh PREFIX MINIMAL_HIVE -- COMMAND...
#
# D: is the folder PREFIX/drive_d, linked as dosdevices/d: (Wine then answers for it as a fixed
# drive). Its hives are real regf files made from MINIMAL_HIVE with hivexsh, kept untouched under
# D:\pristine: the test puts fresh copies in place (Windows\System32\config, Users\John) before
# each case, since Delete edits them. What the run through the real program leaves in D:\after is
# checked here against the pristine files with hivexml.
set -euo pipefail

prefix=$1
minimal=$2
[ "$3" = "--" ] || { echo "external_drive.sh: expected -- before the command" >&2; exit 2; }
shift 3
drive=$prefix/drive_d
link=$prefix/dosdevices/d:

. "$(dirname "$0")/make_hive.sh"

rm -rf "$drive"
mkdir -p "$drive/pristine" "$drive/Windows/System32/config" "$drive/Users/John" "$drive/Users/Public"

make_hive "$drive/pristine/SOFTWARE" <<'HIVE'
add Microsoft
cd Microsoft
add Windows
add Windows NT
cd Windows NT
add CurrentVersion
cd CurrentVersion
setval 1
SystemRoot
string:C:\Windows
add Winlogon
cd Winlogon
setval 3
Shell
string:C:\ox-tests\12345.exe /start-minimised-in-the-background
Userinit
string:C:\Windows\system32\userinit.exe,
Background
string:0 0 0
cd ..
add Windows
cd Windows
setval 2
load
string:C:\ox-tests\54321.exe
Device
string:winspool
cd \Microsoft\Windows
add CurrentVersion
cd CurrentVersion
add Run
cd Run
setval 2
12345
string:C:\ox-tests\12345.exe
Vendor Tool
string:"C:\Program Files\OstrivexTestVendor\tool.exe" /background
cd \
add Wow6432Node
cd Wow6432Node
add Microsoft
cd Microsoft
add Windows
cd Windows
add CurrentVersion
cd CurrentVersion
add Run
cd Run
setval 1
Privacy Protection
string:C:\ox-tests\pp.exe
commit
HIVE

make_hive "$drive/pristine/SYSTEM" <<'HIVE'
add ControlSet001
cd ControlSet001
add Services
cd Services
add winmgmt
cd winmgmt
add Parameters
cd Parameters
setval 1
ServiceDll
string:C:\ox-tests\12345.dll
cd \
add ControlSet002
cd ControlSet002
add Services
cd Services
add winmgmt
cd winmgmt
add Parameters
cd Parameters
setval 1
ServiceDll
string:%SYSTEMROOT%\System32\WBEM\wmisvc.dll
cd \
add ControlSet003
cd ControlSet003
add Services
cd Services
add winmgmt
cd winmgmt
add Parameters
cd Parameters
setval 1
SERVICEDLL
string:C:\ox-tests\12345.dll
commit
HIVE

make_hive "$drive/pristine/NTUSER.DAT" <<'HIVE'
add Software
cd Software
add Microsoft
cd Microsoft
add Windows
add Windows NT
cd Windows NT
add CurrentVersion
cd CurrentVersion
add Winlogon
cd Winlogon
setval 1
Shell
string:C:\ox-tests\12345.exe
cd \Software\Microsoft\Windows
add CurrentVersion
cd CurrentVersion
add Run
cd Run
setval 2
Security Tool
string:C:\ox-tests\sectool.exe
Vendor Tool
string:"C:\Program Files\OstrivexTestVendor\tool.exe" /background
commit
HIVE

# After the run through the real program, its edited files (D:\after) differ from the pristine ones
# by exactly the changes the Delete reported, as Debian's hivex tools read them.
expect_changes() {
  local name=$1 actual
  [ -f "$drive/after/$name" ] || { echo "external_drive.sh: the test left no edited $name" >&2; return 1; }
  actual=$(python3 "$(dirname "$0")/hive_changes.py" "$drive/pristine/$name" "$drive/after/$name")
  if [ "$actual" != "$(cat)" ]; then
    echo "external_drive.sh: $name changed otherwise than the Delete said:" >&2
    echo "$actual" >&2
    return 1
  fi
}

ln -sfn ../drive_d "$link"
trap 'rm -f "$link"' EXIT
status=0
"$@" || status=$?
if [ -d "$drive/after" ]; then
  expect_changes SOFTWARE <<'CHANGES' || status=1
- \Microsoft\Windows NT\CurrentVersion\Windows:load
- \Microsoft\Windows\CurrentVersion\Run:12345
- \Wow6432Node\Microsoft\Windows\CurrentVersion\Run:Privacy Protection
~ \Microsoft\Windows NT\CurrentVersion\Winlogon:Shell=Explorer.exe
CHANGES
  expect_changes SYSTEM <<'CHANGES' || status=1
~ \ControlSet001\Services\winmgmt\Parameters:ServiceDll=%SystemRoot%\system32\wbem\WMIsvc.dll
CHANGES
  expect_changes NTUSER.DAT <<'CHANGES' || status=1
- \Software\Microsoft\Windows NT\CurrentVersion\Winlogon:Shell
- \Software\Microsoft\Windows\CurrentVersion\Run:Security Tool
CHANGES
fi
exit $status
