#pragma once
// The window, process, hidden-process and service scans of the pre-scan; they kill what they find
// unless -nokill was given (a module is unloaded and a service stopped all the same). The process
// scan runs the residue pass right after its first pass.
#include "app/app_context.h"

void ScanWindows(WorkerParams& params);
void ScanProcesses(WorkerParams& params);
void ScanHiddenProcesses(WorkerParams& params);
void ScanServices(WorkerParams& params);
// The scan sequence's second look at the processes, after the registry scanners: a process whose
// image is a file already queued for quarantine is a residue of what was found.
void ScanResidueProcesses(WorkerParams& params);
