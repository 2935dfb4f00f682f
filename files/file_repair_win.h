#pragma once
// Quarantine and shortcut repair as the fix modes use them (the HOSTS file is hosts_file_win.h).
#include <string>

#include "detect/scan_context_win.h"
#include "files/faked_drivers_win.h"
#include "files/particular_files_win.h"
#include "files/system_file_check_win.h"

// Moves quarantine_files to the quarantine folder.
void MoveToQuarantine(ScanContext& scan);
// Restores the files and shortcuts hidden by fake disk utilities, writing into the shortcuts page.
void RestoreShortcuts(ScanContext& scan);
