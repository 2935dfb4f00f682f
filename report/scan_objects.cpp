/*
 * Resets the store of findings between runs and decides which registry entries Delete mode may
 * remove. The choice follows the check states saved in selection_backup, which therefore has to
 * survive ClearForDelete.
 */
#include "report/scan_objects.h"

#include "report/registry_category.h"

// Assigning a fresh object also resets fields added later, while the two functions below name each
// field they empty.
void ScanObjects::Clear() { *this = ScanObjects{}; }

void ScanObjects::ClearForScan(std::vector<std::uint32_t>& detected_families) {
  registry_entries.clear();
  selection_backup.clear();
  particular_files.clear();
  detected_families.clear();
  mbr = {};
  backup_check = BackupCheckSummary{};
}

void ScanObjects::ClearForDelete(std::vector<std::uint32_t>& detected_families) {
  registry_entries.clear();
  particular_files.clear();
  detected_families.clear();
  mbr = {};
  backup_check = BackupCheckSummary{};
}

std::int32_t ScanObjects::FindInSelectionBackup(const RegistryEntry& entry) const {
  for (std::size_t i = 0; i < selection_backup.size(); ++i) {
    const RegistryEntry& saved = selection_backup[i];
    if (saved.root_name == entry.root_name && saved.user_label == entry.user_label &&
        saved.key_path == entry.key_path && saved.value_name == entry.value_name) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

bool ScanObjects::IsSelected(std::int32_t index) const {
  // Must come before the range test, which would turn "not in the backup" into "not selected".
  if (index == -1) return true;
  // Out of range would mean a caller bug; removing nothing is the safe answer.
  if (index < 0 || static_cast<std::size_t>(index) >= selection_backup.size()) return false;
  return selection_backup[static_cast<std::size_t>(index)].selected;
}

bool ScanObjects::IsEntrySelected(const RegistryEntry& entry) const {
  // These categories skip the lookup, so an unchecked box does not keep them.
  if (IsAlwaysRemovedCategory(entry.category)) return true;
  return IsSelected(FindInSelectionBackup(entry));
}

const wchar_t* ReportMark(bool exists, bool is_signed) {
  if (!exists) return L"[x]";
  return is_signed ? L"[7]" : L"[-]";
}
