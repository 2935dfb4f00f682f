/*
 * Decides whether a request to the driver counts as done, using a fixed table that gives each
 * control code its own test. CallDriver first finds the row for its code, then passes that row
 * back with the outcome and byte count of the call.
 */
#include "kernel/driver_request_rules.h"

#include "driver/driver_protocol.h"

namespace {

// The last column is read only for kExactCount and is 0 elsewhere. The 44 is the size of the
// eleven 32-bit slots that ForeignThreads receives, so the two must change together.
constexpr DriverRequestRule kRules[] = {
    {IOCTL_SSDT_NEXT, DriverSuccess::kCallAndCount, 0},
    {IOCTL_SHADOW_NEXT, DriverSuccess::kCallAndCount, 0},
    {IOCTL_SSDT_RESTORE, DriverSuccess::kCount, 0},
    {IOCTL_KILL_PROCESS, DriverSuccess::kCallAndCount, 0},
    {IOCTL_SSDT_RESET, DriverSuccess::kNotExamined, 0},
    {IOCTL_SHADOW_RESET, DriverSuccess::kNotExamined, 0},
    {IOCTL_SET_CLIENT_PID, DriverSuccess::kNotExamined, 0},
    {IOCTL_INLINE_NEXT, DriverSuccess::kCallAndCount, 0},
    {IOCTL_INLINE_RESET, DriverSuccess::kNotExamined, 0},
    {IOCTL_GET_KERNEL_BASE, DriverSuccess::kCount, 0},
    {IOCTL_WRITE_CODE, DriverSuccess::kCount, 0},
    {IOCTL_IRP_NEXT, DriverSuccess::kCallAndCount, 0},
    {IOCTL_IRP_RESET, DriverSuccess::kNotExamined, 0},
    {IOCTL_WRITE_DRIVER_CODE, DriverSuccess::kCount, 0},
    {IOCTL_GET_KERNEL_PATH, DriverSuccess::kCallAndCount, 0},
    {IOCTL_SET_SERVICE_TABLE, DriverSuccess::kCallAndCount, 0},
    {IOCTL_GET_THREADS, DriverSuccess::kExactCount, 44},
    {IOCTL_REGISTER_CLIENT, DriverSuccess::kCallAndCount, 0},
};

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and is not freed.
const DriverRequestRule* FindDriverRequestRule(std::uint32_t code) {
  for (const DriverRequestRule& rule : kRules) {
    if (rule.code == code) return &rule;
  }
  return nullptr;
}

bool DriverRequestSucceeded(const DriverRequestRule& rule, bool call_succeeded, std::uint32_t returned) {
  switch (rule.rule) {
    case DriverSuccess::kCallAndCount: return call_succeeded && returned != 0;
    case DriverSuccess::kCount: return returned != 0;
    case DriverSuccess::kNotExamined: return true;
    case DriverSuccess::kExactCount: return call_succeeded && returned == rule.exact;
  }
  // Reached only if `rule` holds a value outside the enumeration, which then counts as failure.
  return false;
}
