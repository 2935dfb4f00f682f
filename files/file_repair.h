#pragma once
// HOSTS file, quarantine and shortcut repair as the fix modes use them. Empty until the file
// subsystem lands.
#include <string>

#include "app/app_context.h"

// Checks the HOSTS file found through the Tcpip "DataBasePath" value.
void CheckHostsFile(WorkerParams& params);
// Writes a clean HOSTS file; its new text, empty when nothing was written.
std::wstring ResetHostsFile(WorkerParams& params);
// Moves quarantine_files to the quarantine folder.
void MoveToQuarantine(WorkerParams& params);
// Restores the files and shortcuts hidden by fake disk utilities, writing into the shortcuts page.
void RestoreShortcuts(WorkerParams& params);

struct ScanObjects;
struct PatternLists;

// The text of the HOSTS file the check read, for the HOSTS tab; empty when it could not be read.
std::wstring HostsFileText(WorkerParams& params);
// Files that particular families leave in fixed places.
void CheckParticularFiles(AppContext& context, ScanObjects& objects);
// Drivers whose file-system view differs from the raw-volume copy.
void CheckFakedDrivers(AppContext& context, ScanObjects& objects);
// System files patched in place, replaced from a clean copy at reboot.
void CheckSystemFiles(AppContext& context, ScanObjects& objects, const PatternLists& lists);
