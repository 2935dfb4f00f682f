#pragma once
// The two structural checks of the process scan, for the callers that judge one process.
#include "detect/scan_context_win.h"
#include "report/scan_objects.h"

// The files that a rundll32.exe process's command line names, judged as process images: each
// flagged one is queued for quarantine. True when one was flagged; false for an empty command line.
bool check_rundll32_process(ScanContext& scan, ProcessEntry& entry, bool residue);

// The modules of the process (its own image left out), judged as modules: each flagged one is
// queued, unloaded ("UNLOADED" or "NOT UNLOADED") and reported as a kind 2 "DLL" entry.
void check_process_modules(ScanContext& scan, ProcessEntry& entry, bool residue);
