#pragma once
// The file checks of the scan and the quarantine move, in one place for the scan sequence and the
// modes (the HOSTS file is hosts_file_win.h, the shortcut restore shortcut_restore_win.h).
#include <string>

#include "detect/scan_context_win.h"
#include "files/faked_drivers_win.h"
#include "files/particular_files_win.h"
#include "files/system_file_check_win.h"

// Moves quarantine_files to the quarantine folder.
void MoveToQuarantine(ScanContext& scan);
