#pragma once
// A service key that resists deletion is removed through a saved copy of its control set's
// Services key (the copy edited, then restored over the live key).
#include <string>

#include "detect/scan_context_win.h"

// Removes service `name` under HKLM\`services_path` through the saved hive, or disables it there
// when even that fails; records the outcome as a key entry of the Services key.
void RemoveLockedServiceThroughHive(const std::wstring& services_path, const std::wstring& name, ScanContext& scan);
