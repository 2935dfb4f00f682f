#pragma once
// The SID the registry calls make owner of a key that locks the program out.
#include "detect/scan_context_win.h"
#include "platform/privileges_win.h"

// The program user's SID, or null when the run has none: a locked key then stays locked.
inline const void* ScanOwner(const ScanContext& scan) {
  return scan.owner != nullptr ? static_cast<const void*>(scan.owner->sid()) : nullptr;
}
