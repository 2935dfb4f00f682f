#include "kernel/hook_repair.h"

void FixHookRow(AppContext&, KernelInfo*, HWND, int) {}

void SuspendForeignThreads(DriverChannel&) {}

// Empty until the system-call table scan lands.
void ScanSsdtHooks(DebugLog&, DriverChannel&, KernelInfo*, SignatureDb&) {}
// Empty until the shadow table scan lands.
void ScanShadowHooks(DebugLog&, DriverChannel&, KernelInfo*, SignatureDb&) {}
// Empty until the inline-hook scan lands.
void ScanInlineHooks(DebugLog&, DriverChannel&, KernelInfo*, SignatureDb&) {}
// Empty until the IRP-hook scan lands.
void ScanIrpHooks(DebugLog&, DriverChannel&, KernelInfo*, SignatureDb&) {}
// Empty until the hook lists exist.
void FillDriverTab(KernelInfo*, HWND) {}
