#include "kernel/hook_repair_win.h"

void FixHookRow(ScanContext&, int) {}

void SuspendForeignThreads(DriverChannel&) {}

// Empty until the system-call table scan lands.
void ScanSsdtHooks(ScanContext&) {}
// Empty until the shadow table scan lands.
void ScanShadowHooks(ScanContext&) {}
// Empty until the inline-hook scan lands.
void ScanInlineHooks(ScanContext&) {}
// Empty until the IRP-hook scan lands.
void ScanIrpHooks(ScanContext&) {}
// Empty until the hook lists exist.
void FillDriverTab(ScanContext&) {}
