#pragma once
#include "app/app_context.h"

// The scanners of Scan and Delete mode in their order, then the common tail of a mode. The
// scanners join as their subsystems land; the tail (AfterMode) runs now.
void RunScanSequence(WorkerParams& params);
