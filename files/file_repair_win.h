#pragma once
// HOSTS file, quarantine and shortcut repair as the fix modes use them. Empty until the file
// subsystem lands.
#include <string>

#include "detect/scan_context_win.h"

// Checks the HOSTS file found through the Tcpip "DataBasePath" value.
void CheckHostsFile(ScanContext& scan);
// Writes a clean HOSTS file; its new text, empty when nothing was written.
std::wstring ResetHostsFile(ScanContext& scan);
// Moves quarantine_files to the quarantine folder.
void MoveToQuarantine(ScanContext& scan);
// Restores the files and shortcuts hidden by fake disk utilities, writing into the shortcuts page.
void RestoreShortcuts(ScanContext& scan);

struct ScanObjects;
struct PatternLists;

// The text of the HOSTS file the check read, for the HOSTS tab; empty when it could not be read.
std::wstring HostsFileText(ScanContext& scan);
// Files that particular families leave in fixed places.
void CheckParticularFiles(ScanContext& scan);
// Drivers whose file-system view differs from the raw-volume copy.
void CheckFakedDrivers(ScanContext& scan);
// System files patched in place, replaced from a clean copy at reboot.
void CheckSystemFiles(ScanContext& scan);
