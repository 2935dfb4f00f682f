#pragma once
// When a control request to the driver counts as done: each code has its own rule (some need the
// call to succeed and a byte count, some only the count, one an exact count). Portable.
#include <cstdint>

enum class DriverSuccess {
  kCallAndCount,  // the call succeeded and returned a count other than 0
  kCount,         // the count is not 0, whatever the call said
  kNotExamined,   // sent for its effect; always counts as done
  kExactCount,    // the count is exactly `exact`
};

struct DriverRequestRule {
  std::uint32_t code;
  DriverSuccess rule;
  std::uint32_t exact;
};

// The rule of a control code; null for a code the program does not send.
const DriverRequestRule* FindDriverRequestRule(std::uint32_t code);

bool DriverRequestSucceeded(const DriverRequestRule& rule, bool call_succeeded, std::uint32_t returned);
