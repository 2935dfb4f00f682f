#pragma once
// The window, process, hidden-process and service scans of the pre-scan; they kill what they find
// unless -nokill was given. Empty until the process scanners land.
#include "app/app_context.h"

void ScanWindows(WorkerParams& params);
void ScanProcesses(WorkerParams& params);
void ScanHiddenProcesses(WorkerParams& params);
void ScanServices(WorkerParams& params);
