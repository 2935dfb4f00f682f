#pragma once
// Loading the driver and handing it what it needs at the start of a run (32-bit systems only).
// Until the driver work lands nothing is loaded: every call reports failure.
#include "detect/scan_context_win.h"

// Installs and opens the driver; true when its device is open.
bool InstallAndOpenDriver(ScanContext& scan);
// Reads the unhooked system-call table from the kernel file; true when it was read.
bool LoadTrueServiceTable(ScanContext& scan);
// Gives the driver the table read by LoadTrueServiceTable; false (and a log line with the error)
// when the driver refused it: its repairs through the true routines cannot work then.
bool SendServiceTable(ScanContext& scan);
// Kernel base and name from the driver, and the shadow table for the system; logged.
void LocateKernel(ScanContext& scan);
void SendClientPid(ScanContext& scan);
