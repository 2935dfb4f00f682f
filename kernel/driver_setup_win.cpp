#include "kernel/driver_setup.h"

bool InstallAndOpenDriver(AppContext&) { return false; }
bool LoadTrueServiceTable(AppContext&, KernelInfo*) { return false; }
void SendServiceTable(AppContext&, KernelInfo*) {}
void LocateKernel(AppContext&, KernelInfo*) {}
void SendClientPid(AppContext&) {}
