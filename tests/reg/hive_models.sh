#!/usr/bin/env bash
# Gives one test command the hive files that saving the tests' live keys would give on Windows
# (Wine saves keys in a text format of its own): real regf files made from MINIMAL_HIVE with
# hivexsh, holding the same keys and values the tests put in the live registry, plus what the live
# registry is to hide. They lie in PREFIX's C:\ox-hive-models for the command's run only.
#
#   hive_models.sh PREFIX MINIMAL_HIVE -- COMMAND...
set -euo pipefail

prefix=$1
minimal=$2
[ "$3" = "--" ] || { echo "hive_models.sh: expected -- before the command" >&2; exit 2; }
shift 3
models=$prefix/drive_c/ox-hive-models

. "$(dirname "$0")/make_hive.sh"

rm -rf "$models"
mkdir -p "$models"
trap 'rm -rf "$models"' EXIT

# A Services key: the service to remove (with a subkey, as real services have) and one to keep.
make_hive "$models/services.hiv" <<'HIVE'
add OxLockedSvc
cd OxLockedSvc
setval 3
ImagePath
string:C:\ox-tests\locked-service.exe
Start
dword:0x00000002
Type
dword:0x00000010
add Parameters
cd Parameters
setval 1
Mode
dword:0x00000001
cd \
add OxGoodSvc
cd OxGoodSvc
setval 2
ImagePath
string:C:\Windows\system32\svchost.exe -k netsvcs
Start
dword:0x00000003
commit
HIVE

# A Run key: the vendor's value the API shows, two values and a subkey it hides.
make_hive "$models/run.hiv" <<'HIVE'
setval 3
Vendor Tool
string:"C:\Program Files\OstrivexTestVendor\tool.exe" /background
OxHidden1
string:C:\ox-tests\hidden\hidden1.exe /quiet
OxHidden2
string:C:\Windows\system32\notepad.exe
add OxHiddenKey
cd OxHiddenKey
setval 1
Payload
string:C:\ox-tests\hidden\hidden1.exe
commit
HIVE

"$@"
