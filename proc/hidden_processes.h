#pragma once
// Processes the snapshot does not show: every candidate id is asked directly, and one that answers
// with a main module but is missing from the snapshot is hidden (a rootkit that filters the process
// list seldom also guards each id).
#include <cstdint>
#include <functional>
#include <vector>

#include "report/scan_objects.h"

// Process ids are multiples of 4; the probe covers 0, 4, ..., this id.
inline constexpr std::uint32_t kLastHiddenCandidate = 33720;

// Asks one id: true, with the entry's name and path filled from the main module, when a process of
// that id opens and lists its modules.
using ProcessProbe = std::function<bool(std::uint32_t pid, ProcessEntry& entry)>;

// The candidate ids that the probe finds and `listed` (the snapshot's ids) lacks, in id order, each
// with its id, name and path. Listed ids are not probed.
std::vector<ProcessEntry> hidden_among(const std::vector<std::uint32_t>& listed, const ProcessProbe& probe);
