#pragma once
// Undoing a kernel hook from the Driver tab, run on the UI thread.
#include <windows.h>

#include "detect/scan_context_win.h"

// Restores the hook of row `row` of the Driver tab (rows are shown in the order the scans list
// hooks). Does nothing until the hook scans exist.
void FixHookRow(ScanContext& scan, int row);

// Suspends the threads of other processes before a boot-sector write, through the driver. Does
// nothing until the driver's control channel carries the request.
void SuspendForeignThreads(DriverChannel& channel);

// The four hook scans of Scan and Delete mode, through the driver, and the Driver tab's rows.
void ScanSsdtHooks(ScanContext& scan);
void ScanShadowHooks(ScanContext& scan);
void ScanInlineHooks(ScanContext& scan);
void ScanIrpHooks(ScanContext& scan);
void FillDriverTab(ScanContext& scan);
