#pragma once
// Scheduled tasks and startup folders.
#include "app/app_context.h"

void ScanTasks(WorkerParams& params);
void ScanUserStartupFolders(WorkerParams& params);
void ScanCommonStartupFolder(WorkerParams& params);
