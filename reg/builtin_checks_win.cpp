#include "reg/builtin_checks_win.h"

// Each group is empty until the built-in table lands.
void CheckPolicyRows(ScanContext&) {}
void CheckDesktopIconRows(ScanContext&) {}
void CheckPathRows(ScanContext&) {}
void CheckShellSpawnRows(ScanContext&) {}
void CheckMissingKeyRow(ScanContext&) {}
void CheckSafeBootRows(ScanContext&) {}
void CheckCommandProcessorRows(ScanContext&) {}
void CheckDllLoadingRows(ScanContext&) {}
void CheckGuidRows(ScanContext&) {}
void CheckHiddenKeyRows(ScanContext&) {}
