#include "files/file_repair.h"

#include "files/quarantine_win.h"
#include "report/scan_objects.h"

void CheckHostsFile(WorkerParams&) {}
std::wstring ResetHostsFile(WorkerParams&) { return std::wstring(); }
void MoveToQuarantine(WorkerParams& params) { MoveListToQuarantine(*params.context, params.objects->quarantine_files); }
void RestoreShortcuts(WorkerParams&) {}
