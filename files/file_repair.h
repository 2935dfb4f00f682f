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
