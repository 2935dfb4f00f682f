#pragma once
// The window, process, hidden-process and service scans of the pre-scan; they kill what they find
// unless -nokill was given. Empty until the process scanners land.
#include "app/app_context.h"

void ScanWindows(WorkerParams& params);
void ScanProcesses(WorkerParams& params);
void ScanHiddenProcesses(WorkerParams& params);
void ScanServices(WorkerParams& params);
// The scan sequence's second look at the processes, after the registry scanners: a process whose
// image is a file already queued for quarantine is a residue of what was found.
void ScanResidueProcesses(WorkerParams& params);
