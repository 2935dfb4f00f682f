#pragma once
// The scan context of a worker: the run's database, lists, store, folders, log, texts and switches,
// with the main window as its sink.
#include "app/app_context_win.h"
#include "detect/scan_context_win.h"

ScanContext MakeScanContext(WorkerParams& params);
