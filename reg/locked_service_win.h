#pragma once
// A service key that resists deletion is removed through a saved copy of its control set's
// Services key (the copy edited, then restored over the live key).
#include <string>
#include <vector>

#include "detect/scan_context_win.h"
#include "report/file_record.h"
#include "report/scan_objects.h"

// After the registry functions failed to delete `failed` (the service's key entry, the last of
// objects.registry_entries): HKLM\`services_path` is saved to the TEMP folder's dump.dat, the
// service deleted there and the file restored over the live Services key; when that fails too, the
// service's Start is set to 4 (disabled) the same way. The outcome replaces the failed entry; the
// flagged `files` are queued only when the service is gone.
void RemoveLockedServiceThroughHive(const RegistryEntry& failed, const std::wstring& services_path,
                                    const std::vector<FileRecord>& files, ScanContext& scan);
