#include "reg/builtin_checks_win.h"

// Each group is empty until the built-in table lands.
void CheckPolicyRows(WorkerParams&) {}
void CheckDesktopIconRows(WorkerParams&) {}
void CheckPathRows(WorkerParams&) {}
void CheckShellSpawnRows(WorkerParams&) {}
void CheckMissingKeyRow(WorkerParams&) {}
void CheckSafeBootRows(WorkerParams&) {}
void CheckCommandProcessorRows(WorkerParams&) {}
void CheckDllLoadingRows(WorkerParams&) {}
void CheckGuidRows(WorkerParams&) {}
void CheckHiddenKeyRows(WorkerParams&) {}
