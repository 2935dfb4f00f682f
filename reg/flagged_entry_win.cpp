#include "reg/flagged_entry_win.h"

#include "reg/reg_removal_win.h"
#include "ui/rows_win.h"

void RunFlaggedEntryFlow(RegistryEntry& entry, FlaggedAction action, const std::vector<FileRecord>& files,
                         AppContext& context, ScanObjects& objects) {
  if (action == FlaggedAction::kRemove) {
    RemoveValue(entry, context, context.delete_mode, objects);
  } else {
    ReplaceValue(entry, context, context.delete_mode, objects);
    entry.replacement.clear();
  }
  bool keep_files = context.delete_mode && !objects.IsEntrySelected(entry);
  if (!keep_files) {
    for (const FileRecord& file : files) {
      if (file.flagged) objects.quarantine_files.push_back(file);
    }
  }
  ShowLastRegistryEntry(objects, context.ui,
                        entry.category == 6 ? RegistryListChoice::kProxy : RegistryListChoice::kRegistry);
}
