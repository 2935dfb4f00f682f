#pragma once
#include <cstdint>

#include "detect/classify.h"
#include "detect/file_fact_cache.h"

struct WorkerParams;
struct ScanContext;

// What one Scan or Delete run keeps while its scanners go: the count of what was judged, and each
// file's facts, learned once per run.
struct ModeRunState {
  ClassifyTally tally;
  FileFactCache file_cache;
};

// Points `scan` at the run's tally and file facts; `state` outlives the scanners.
void AttachModeRunState(ScanContext& scan, ModeRunState& state);

// Steps the sequence gives bar B before the common tail of a mode adds its own three.
inline constexpr std::uint32_t kScanSequenceSteps = 35;

// Every scanner of Scan and Delete mode in its order (each honours context.delete_mode), the
// quarantine, the detected families, the report, then the common tail of a mode (AfterMode); the
// help page and the MBR tab's repair controls in between.
void RunScanSequence(WorkerParams& params);

// The parts of the sequence that need no window, for a run without one: every scanner up to the
// detected families (the step of the families is the caller's), showing through `scan`'s sink ...
void RunScanners(WorkerParams& params, ScanContext& scan);
// ... and the report of the mode (kind 0 for Scan, 1 for Delete), then a step.
void WriteScanReport(WorkerParams& params, ScanContext& scan);
