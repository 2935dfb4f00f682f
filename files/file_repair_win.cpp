#include "files/file_repair_win.h"

#include "files/quarantine_win.h"
#include "report/scan_objects.h"

void CheckHostsFile(ScanContext&) {}
std::wstring ResetHostsFile(ScanContext&) { return std::wstring(); }
void MoveToQuarantine(ScanContext& scan) { MoveListToQuarantine(scan, scan.objects->quarantine_files); }
void RestoreShortcuts(ScanContext&) {}

// Empty until the HOSTS check lands.
std::wstring HostsFileText(ScanContext&) { return std::wstring(); }
// Empty until the particular-file check lands.
void CheckParticularFiles(ScanContext&) {}
// Empty until the faked-file check lands.
void CheckFakedDrivers(ScanContext&) {}
// Empty until the system-file replacement lands.
void CheckSystemFiles(ScanContext&) {}
