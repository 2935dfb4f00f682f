#include "reg/startup_scan_win.h"

// Empty until the scheduled-task scanner lands.
void ScanTasks(ScanContext&) {}
// Empty until the startup-folder scanner lands.
void ScanUserStartupFolders(ScanContext&) {}
// Empty until the startup-folder scanner lands.
void ScanCommonStartupFolder(ScanContext&) {}
