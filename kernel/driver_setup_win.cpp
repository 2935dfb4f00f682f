#include "kernel/driver_setup_win.h"

#include "driver/driver_protocol.h"
#include "kernel/driver_calls_win.h"
#include "platform/system_info.h"

bool InstallAndOpenDriver(ScanContext& scan) {
  return InstallDriver(*scan.driver, scan.system->folders[kFolderSystem], ProgramDriverImage());
}

bool LoadTrueServiceTable(ScanContext&) { return false; }
void SendServiceTable(ScanContext&) {}
void LocateKernel(ScanContext&) {}

void SendClientPid(ScanContext& scan) {
  std::uint32_t pid = scan.system->process_id;
  CallDriver(*scan.driver, IOCTL_SET_CLIENT_PID, &pid, sizeof pid, nullptr, 0);
}
