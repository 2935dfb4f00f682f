#pragma once
#include <cstdint>

struct WorkerParams;

// Steps the sequence gives bar B before the common tail of a mode adds its own three.
inline constexpr std::uint32_t kScanSequenceSteps = 35;

// Every scanner of Scan and Delete mode in its order (each honours context.delete_mode), the
// quarantine, the detected families, the report, then the common tail of a mode (AfterMode).
void RunScanSequence(WorkerParams& params);
