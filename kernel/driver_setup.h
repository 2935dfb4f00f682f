#pragma once
// Loading the driver and handing it what it needs at the start of a run (32-bit systems only).
// Until the driver work lands nothing is loaded: every call reports failure.
#include "app/app_context.h"

// Installs and opens the driver; true when its device is open.
bool InstallAndOpenDriver(AppContext& context);
// Reads the unhooked system-call table from the kernel file; true when it was read.
bool LoadTrueServiceTable(AppContext& context, KernelInfo* kernel);
void SendServiceTable(AppContext& context, KernelInfo* kernel);
// Kernel base and name from the driver, and the shadow table for the system; logged.
void LocateKernel(AppContext& context, KernelInfo* kernel);
void SendClientPid(AppContext& context);
