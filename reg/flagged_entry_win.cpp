#include "reg/flagged_entry_win.h"

#include "reg/reg_removal_win.h"
#include "report/registry_category.h"

void RunFlaggedEntryFlow(RegistryEntry& entry, FlaggedAction action, const std::vector<FileRecord>& files,
                         ScanContext& scan) {
  if (action == FlaggedAction::kRemove) {
    RemoveValue(entry, scan);
  } else {
    ReplaceValue(entry, scan);
    entry.replacement.clear();
  }
  ScanObjects& objects = *scan.objects;
  // In Delete mode the quarantine deletes what it copies: the files go only with an entry that is
  // gone or repaired, never with one the user kept or whose change failed (the entry that starts
  // them is still there).
  bool queue_files = !scan.delete_mode || entry.removal_result == 0;
  if (queue_files) {
    for (const FileRecord& file : files) {
      if (file.flagged) objects.quarantine_files.push_back(file);
    }
  }
  SinkRegistryEntry(scan, entry.category == kCategoryProxyIe ? RegistryListChoice::kProxy
                                                             : RegistryListChoice::kRegistry);
}
