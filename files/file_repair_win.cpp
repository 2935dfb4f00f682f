#include "files/file_repair_win.h"

#include "files/quarantine_win.h"
#include "report/scan_objects.h"

void CheckHostsFile(WorkerParams&) {}
std::wstring ResetHostsFile(WorkerParams&) { return std::wstring(); }
void MoveToQuarantine(WorkerParams& params) { MoveListToQuarantine(*params.context, params.objects->quarantine_files); }
void RestoreShortcuts(WorkerParams&) {}

// Empty until the HOSTS check lands.
std::wstring HostsFileText(WorkerParams&) { return std::wstring(); }
// Empty until the particular-file check lands.
void CheckParticularFiles(AppContext&, ScanObjects&) {}
// Empty until the faked-file check lands.
void CheckFakedDrivers(AppContext&, ScanObjects&) {}
// Empty until the system-file replacement lands.
void CheckSystemFiles(AppContext&, ScanObjects&, const PatternLists&) {}
