#include "app/scan_sequence.h"

#include "app/workers.h"

void RunScanSequence(WorkerParams& params) { AfterMode(params); }
