#pragma once
// Undoing a kernel hook from the Driver tab, run on the UI thread.
#include <windows.h>

#include "app/app_context.h"

// Restores the hook shown in a row of the hooks list. Does nothing until the hook scans exist.
void FixHookRow(AppContext& context, KernelInfo* kernel, HWND hooks_list, int row);

// Suspends the threads of other processes before a boot-sector write, through the driver. Does
// nothing until the driver's control channel carries the request.
void SuspendForeignThreads(DriverChannel& channel);

// The four hook scans of Scan and Delete mode, through the driver, and the Driver tab's rows.
void ScanSsdtHooks(DebugLog& log, DriverChannel& channel, KernelInfo* kernel, SignatureDb& db);
void ScanShadowHooks(DebugLog& log, DriverChannel& channel, KernelInfo* kernel, SignatureDb& db);
void ScanInlineHooks(DebugLog& log, DriverChannel& channel, KernelInfo* kernel, SignatureDb& db);
void ScanIrpHooks(DebugLog& log, DriverChannel& channel, KernelInfo* kernel, SignatureDb& db);
void FillDriverTab(KernelInfo* kernel, HWND hooks_list);
