#include "kernel/driver_setup_win.h"

bool InstallAndOpenDriver(ScanContext&) { return false; }
bool LoadTrueServiceTable(ScanContext&) { return false; }
void SendServiceTable(ScanContext&) {}
void LocateKernel(ScanContext&) {}
void SendClientPid(ScanContext&) {}
