#include "reg/hidden_keys_scan_win.h"

#include <vector>

#include "detect/classify_win.h"
#include "hive/hive_key_win.h"
#include "platform/debug_log.h"
#include "platform/system_info.h"
#include "reg/flagged_entry_win.h"
#include "reg/hidden_entries.h"
#include "reg/hive_removal_win.h"
#include "reg/reg_backup.h"
#include "reg/reg_key.h"
#include "report/scan_objects.h"

namespace {

std::vector<std::wstring> ValueNames(const std::vector<RegValue>& values) {
  std::vector<std::wstring> names;
  for (const RegValue& value : values) names.push_back(value.name);
  return names;
}

std::vector<std::wstring> ValueNames(const std::vector<HiveKeyValue>& values) {
  std::vector<std::wstring> names;
  for (const HiveKeyValue& value : values) names.push_back(value.name);
  return names;
}

// A value the file holds and the API hides. Being hidden is the finding: no classification of the
// entry. Its files go to the quarantine only when nobody vouches for them (a hidden value that
// names a system program must not take the program away) and, in Delete mode, only once the
// value is gone.
void HandleHiddenValue(const HiveKeyValue& value, RegistryEntry& entry, HiveKey& hive_key, ScanContext& scan) {
  entry.value_name = value.name;
  entry.value_text = ReplacementText(value.data, REG_SZ);  // as UTF-16 text up to its first NUL
  entry.value_type = value.type;
  entry.reason_text = L"HIDDEN VAL";
  std::vector<FileRecord> files = CommandFiles(scan, entry.value_text);
  RemoveValue(entry, scan, hive_key);
  MarkFilesNobodyVouchesFor(MakeClassifyContext(scan), static_cast<std::int32_t>(entry.category), files);
  if (!scan.delete_mode || entry.removal_result == 0) {
    for (FileRecord& file : files) {
      file.reason_tags.push_back(L"HIDDEN VAL");
      if (file.flagged) scan.objects->quarantine_files.push_back(file);
    }
  }
  SinkRegistryEntry(scan, RegistryListChoice::kRegistry);
}

void HandleHiddenKey(const HiddenItem& item, RegistryEntry& entry, HiveKey& hive_key, ScanContext& scan) {
  entry.value_name = item.name;
  entry.value_text.clear();
  entry.reason_text = L"HIDDEN KEY";
  RemoveServiceKeyInHive(entry, hive_key, item.position, scan);
  SinkRegistryEntry(scan, RegistryListChoice::kRegistry);
}

}  // namespace

void ScanHiddenEntries(HKEY root, const std::wstring& key_path, const std::wstring& tag, std::uint32_t category,
                       ScanContext& scan) {
  DebugLog& log = *scan.log;
  RegKey api;
  if (!ReadScannedKey(root, key_path, kView64, tag, scan, api)) return;
  log.Write(L"[%s] [Values : %d]", tag.c_str(), static_cast<int>(api.values.size()));
  const RegistryEntry prepared = PrepareEntry(root, api.root_name, key_path, kView64, tag, category);
  const std::vector<std::wstring> api_values = ValueNames(api.values);

  const std::wstring dump = scan.system->folders[kFolderTemp] + L"\\dump.dat";
  HiveKey hive_key;
  if (SaveKeyToFile(hive_key, root, key_path, dump, ScanHiveCalls(scan)) != HiveFailure::kNone) return;
  std::vector<HiddenItem> handled;
  for (;;) {
    if (hive_key.closed) {
      // The first round, or the file a removal just restored over the key: compared anew.
      log.Write(L"[HIDDEN] Read Key : %s", key_path.c_str());
      if (OpenHiveKey(hive_key, dump, "\\", &log) != HiveFailure::kNone) return;
    }
    const std::optional<HiddenItem> item =
        NextHiddenItem(api_values, api.subkeys, ValueNames(hive_key.values), hive_key.subkeys, handled);
    if (!item) break;
    handled.push_back(*item);
    log.Write(L"[HIDDEN] _FOUND_ %s", item->name.c_str());
    RegistryEntry entry = prepared;
    if (item->is_key) {
      HandleHiddenKey(*item, entry, hive_key, scan);
    } else {
      HandleHiddenValue(hive_key.values[item->position], entry, hive_key, scan);
    }
    if (hive_key.closed && scan.objects->registry_entries.back().removal_result != 0) {
      // The file was written but the restore failed: it no longer shows the live key, and a later
      // restore of it would carry this failed change along. The key's comparison ends here.
      log.Write(L"[HIDDEN] Comparison ended after a failed restore");
      return;
    }
  }
  log.Write(L"[HIDDEN] Close Hive");
  CloseHiveKey(hive_key);
}
