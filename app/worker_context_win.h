#pragma once
// The scan context of a worker: the run's database, lists, store, folders, log, texts and switches,
// with the main window as its sink unless the block names another.
#include "detect/scan_context_win.h"

struct WorkerParams;

ScanContext MakeScanContext(WorkerParams& params);
