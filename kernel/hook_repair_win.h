#pragma once
// The kernel-hook scans of Scan and Delete mode through the driver, the Driver tab's rows, and the
// repair of a row chosen there (run on the UI thread).
#include <windows.h>

#include <string>

#include "detect/scan_context_win.h"

// Repairs the hook a Driver tab row names, from the texts of its first four columns (type, index,
// function, module file); `true_table_read` says whether the true system-call table was read.
// Refusals and failures are shown in a message box.
void FixHookRow(ScanContext& scan, const std::wstring& type, const std::wstring& index_text,
                const std::wstring& function, const std::wstring& module_file, bool true_table_read);
// After a repair: the four scans again, each announced on the status line, and the tab refilled
// (the caller empties it first).
void RescanHooks(ScanContext& scan);

// Suspends the System threads the driver finds running foreign code, before a boot-sector write.
void SuspendForeignThreads(DriverChannel& channel);

// The four hook scans (each empties its own list; nothing is found without the driver), and the
// Driver tab's rows from the four lists.
void ScanSsdtHooks(ScanContext& scan);
void ScanShadowHooks(ScanContext& scan);
void ScanInlineHooks(ScanContext& scan);
void ScanIrpHooks(ScanContext& scan);
void FillDriverTab(ScanContext& scan);
