#include "reg/startup_scan_win.h"

// Empty until the scheduled-task scanner lands.
void ScanTasks(WorkerParams&) {}
// Empty until the startup-folder scanner lands.
void ScanUserStartupFolders(WorkerParams&) {}
// Empty until the startup-folder scanner lands.
void ScanCommonStartupFolder(WorkerParams&) {}
