#pragma once
// The window, process, hidden-process and service scans of the pre-scan; they kill what they find
// unless -nokill was given (a module is unloaded and a service stopped all the same). The process
// scan runs the residue pass right after its first pass.
#include "detect/scan_context_win.h"

void ScanWindows(ScanContext& scan);
void ScanProcesses(ScanContext& scan);
void ScanHiddenProcesses(ScanContext& scan);
void ScanServices(ScanContext& scan);
// The scan sequence's second look at the processes, after the registry scanners: a process whose
// image is a file already queued for quarantine is a residue of what was found.
void ScanResidueProcesses(ScanContext& scan);
