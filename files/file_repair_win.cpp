#include "files/file_repair.h"

void CheckHostsFile(WorkerParams&) {}
std::wstring ResetHostsFile(WorkerParams&) { return std::wstring(); }
void MoveToQuarantine(WorkerParams&) {}
void RestoreShortcuts(WorkerParams&) {}
