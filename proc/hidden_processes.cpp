/*
 * Finds processes missing from a snapshot: it sorts a copy of the snapshot's ids and probes each
 * multiple of 4 that a binary search does not find there.
 */
#include "proc/hidden_processes.h"

#include <algorithm>

std::vector<ProcessEntry> hidden_among(const std::vector<std::uint32_t>& listed, const ProcessProbe& probe) {
  std::vector<std::uint32_t> sorted = listed;
  std::sort(sorted.begin(), sorted.end());
  std::vector<ProcessEntry> hidden;
  for (std::uint32_t pid = 0; pid <= kLastHiddenCandidate; pid += 4) {
    if (std::binary_search(sorted.begin(), sorted.end(), pid)) continue;
    ProcessEntry entry;
    if (!probe(pid, entry)) continue;
    // The probe fills in only name and path.
    entry.pid = pid;
    hidden.push_back(std::move(entry));
  }
  return hidden;
}
