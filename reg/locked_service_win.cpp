/*
 * Retries a failed service deletion on a saved copy of the whole Services key. The key is saved to
 * a dump file and opened from it, the failed entry is turned into one that names the service as a
 * subkey, and the hive removal does the rest. The hive is closed before the last recorded entry is
 * shown.
 */
#include "reg/locked_service_win.h"

#include "hive/hive_key_win.h"
#include "platform/debug_log.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "reg/flagged_entry_win.h"
#include "reg/hive_removal_win.h"
#include "reg/reg_key.h"

namespace {

// Removes the last entry only if it is still the failed one, matched by key path and value name.
void DropLastEntry(const RegistryEntry& entry, ScanObjects& objects) {
  std::vector<RegistryEntry>& entries = objects.registry_entries;
  if (!entries.empty() && entries.back().key_path == entry.key_path && entries.back().value_name == entry.value_name) {
    entries.pop_back();
  }
}

}  // namespace

void RemoveLockedServiceThroughHive(const RegistryEntry& failed, const std::wstring& services_path,
                                    const std::vector<FileRecord>& files, ScanContext& scan) {
  DebugLog& log = *scan.log;
  const std::wstring name = file_name_of(failed.key_path);
  const std::wstring dump = scan.system->folders[kFolderTemp] + L"\\dump.dat";
  HiveKey services;
  if (SaveKeyToFile(services, HKEY_LOCAL_MACHINE, services_path, dump, ScanHiveCalls(scan)) != HiveFailure::kNone) {
    log.Write(L"[DIRECT] Save error : %s", services_path.c_str());
    return;  // the failed entry stays recorded with its error
  }
  log.Write(L"[DIRECT] Read Key : %s", services_path.c_str());
  if (OpenHiveKey(services, dump, "\\", &log) != HiveFailure::kNone) return;

  // Dropped only once the hive is open, so both early returns above keep the failure on record.
  DropLastEntry(failed, *scan.objects);
  RegistryEntry entry = failed;
  entry.key_path = services_path;
  entry.value_name = name;
  // Signature and display path derive from the key path, which has just moved up to the Services
  // key.
  entry.key_signature = KeySignature(services_path, entry.view);
  entry.display_path = DisplayPath(services_path, entry.view);
  std::uint32_t index = 0;
  while (index < services.subkeys.size() && !equal_ignoring_case(services.subkeys[index], name)) ++index;
  RemoveServiceKeyInHive(entry, services, index, scan);
  if (entry.removal_result == 0) {
    for (const FileRecord& file : files) {
      if (file.flagged) scan.objects->quarantine_files.push_back(file);
    }
  }
  log.Write(L"[DIRECT] Close Hive");
  CloseHiveKey(services);
  SinkRegistryEntry(scan, RegistryListChoice::kRegistry);
}
