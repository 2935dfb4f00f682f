/*
 * Holds one process-wide offset at which reads are made to stop short, until disarmed.
 */
#include <atomic>

#include "platform/file_io.h"

namespace {

constexpr std::uint64_t kUnarmed = ~std::uint64_t{0};
std::atomic<std::uint64_t> g_fault_offset{kUnarmed};

}  // namespace

void arm_read_fault(std::uint64_t offset) { g_fault_offset.store(offset); }

void disarm_read_fault() { g_fault_offset.store(kUnarmed); }

std::size_t bytes_before_read_fault(std::uint64_t position, std::size_t size) {
  const std::uint64_t fault = g_fault_offset.load();
  // With the fault at 100, 20 bytes from 80 pass whole, from 90 only 10 do, and from 100 none.
  if (fault == kUnarmed || position + size <= fault) return size;
  return position >= fault ? 0 : static_cast<std::size_t>(fault - position);
}
