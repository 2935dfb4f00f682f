#pragma once
// Quarantine and shortcut repair as the fix modes use them (the HOSTS file is hosts_file_win.h).
// Empty until the file subsystem lands.
#include <string>

#include "detect/scan_context_win.h"
#include "files/particular_files_win.h"

// Moves quarantine_files to the quarantine folder.
void MoveToQuarantine(ScanContext& scan);

struct ScanObjects;
struct PatternLists;

// Drivers whose file-system view differs from the raw-volume copy.
void CheckFakedDrivers(ScanContext& scan);
// System files patched in place, replaced from a clean copy at reboot.
void CheckSystemFiles(ScanContext& scan);
