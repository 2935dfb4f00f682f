#pragma once
// Scheduled tasks and startup folders.
#include "detect/scan_context_win.h"

void ScanTasks(ScanContext& scan);
void ScanUserStartupFolders(ScanContext& scan);
void ScanCommonStartupFolder(ScanContext& scan);
