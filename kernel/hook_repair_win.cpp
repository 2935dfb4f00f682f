#include "kernel/hook_repair.h"

void FixHookRow(AppContext&, KernelInfo*, HWND, int) {}

void SuspendForeignThreads(DriverChannel&) {}
