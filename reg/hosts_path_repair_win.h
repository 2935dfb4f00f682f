#pragma once
// The registry side of the HOSTS check: the entry of a "DataBasePath" that names another folder than
// the system's, and its repair, which only the HOSTS reset makes.
#include "detect/scan_context_win.h"
#include "files/hosts_file_win.h"

// Nothing when the check found the value right. Otherwise records a "HOSTS" entry (HKLM, the Tcpip
// parameters key in the 64-bit view, "DataBasePath", the data found, the expected folder as
// replacement) and shows it in the registry list. Scan mode: "FOUND". Delete mode: "NOT REMOVED,
// USE HOSTSFIX", the value unchanged. HOSTS reset: the value is set to the expected folder through
// ReplaceValue (a .reg backup first): "REPLACED (...)", or "ERROR [0x..]" with the value unchanged.
void RecordHostsDatabasePath(const HostsCheck& check, ScanContext& scan);
