#include "reg/hive_removal_win.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "hive/hive_file.h"
#include "platform/debug_log.h"
#include "platform/file_backup_win.h"
#include "platform/handles_win.h"
#include "platform/string_ids.h"
#include "platform/system_info.h"
#include "platform/text_file_win.h"
#include "reg/live_key_digest_win.h"
#include "platform/process_bits_win.h"
#include "reg/reg_backup.h"
#include "reg/reg_removal_win.h"
#include "report/report_format.h"
#include "report/run_manifest_win.h"

namespace {

// What a failed edit gives when the library gave no code of its own.
constexpr std::uint32_t kEditFailed = 1;
// The library failed in the middle of an edit (out of memory): nothing is written or restored.
constexpr std::uint32_t kEditAborted = 7;
// The replacement equals what the file holds: nothing to write.
constexpr std::uint32_t kAlreadySet = 8;

enum class HiveEdit { kDeleteKey, kDeleteValue, kReplaceValue };

// The file as it is before the edit, kept in the quarantine folder under a name no earlier backup
// has, and only when it reads back as the very bytes the hive was loaded from: the restore replaces
// the whole saved key, so this copy is the way back. 0, or the error that stops the edit.
std::uint32_t BackUpHiveFile(RegistryEntry& entry, const HiveKey& hive_key, ScanContext& scan) {
  std::string bytes;
  const std::span<const std::uint8_t> loaded = hive_key.hive->buffer;
  if (!ReadWholeFile(hive_key.file_path, bytes) || bytes.size() != loaded.size() ||
      !std::equal(loaded.begin(), loaded.end(), reinterpret_cast<const std::uint8_t*>(bytes.data()))) {
    scan.log->Write(L"[Hive] Backup Error : the file no longer holds the saved key");
    return ERROR_INVALID_DATA;
  }
  std::wstring path;
  const std::uint32_t result = WriteToFreeName(
      bytes,
      [&](std::uint32_t counter) {
        return BackupFileName(scan.system->quarantine_folder, entry.key_signature, entry.value_name, counter, L"dat");
      },
      path);
  if (result != 0) {
    scan.log->Write(L"[Hive] Backup Error : %d", result);
    return result;
  }
  scan.log->Write(L"[Hive] Backup path : %s", path.c_str());
  entry.backup_file = path;
  return 0;
}

// The change about to be made, in the run's manifest: the .dat file is the whole key that the
// restore replaces, as it was, and the entry inside it that the edit changes (what a forced undo
// puts back alone once the key has changed since). 0 with its seq, or the error that stops it.
std::uint32_t RecordHiveChange(ScanContext& scan, const RegistryEntry& entry, HiveEdit edit, std::uint32_t& seq) {
  ManifestItem item = RegistryChangeItem(entry, ManifestKind::kHive);
  item.key_path = entry.restore_from_path ? entry.restore_path : entry.key_path;
  item.display_path = DisplayPath(item.key_path, entry.view);
  item.value_name.clear();
  item.hive_edit = edit == HiveEdit::kDeleteKey     ? ManifestHiveEdit::kDeleteKey
                   : edit == HiveEdit::kDeleteValue ? ManifestHiveEdit::kDeleteValue
                                                    : ManifestHiveEdit::kReplaceValue;
  // The entry's key lies at or below the saved key.
  item.hive_entry_key = entry.key_path.size() > item.key_path.size() ? entry.key_path.substr(item.key_path.size()) : L"";
  item.hive_entry_name = entry.value_name;
  return RecordChange(scan.manifest, item, seq);
}

// What the saved key holds once the edited file is restored over it, for undo to tell a later
// change of the key. A key that cannot be read leaves no record: undo then refuses unless forced.
void RecordKeyAfter(ScanContext& scan, const RegistryEntry& entry, std::uint32_t seq) {
  if (seq == 0) return;
  std::wstring digest;
  const std::wstring& key = entry.restore_from_path ? entry.restore_path : entry.key_path;
  const std::uint32_t digested = LiveKeyDigest(RootHandle(entry.root), key, entry.view, digest);
  if (digested != 0) {
    scan.log->Write(L"[Hive] Key digest error : %d", digested);
    return;
  }
  RecordAfter(scan.manifest, seq, 0, digest);
}

// The edit inside the loaded file. 0 done; kAlreadySet when a replacement equals the data; else
// the failure's code, with the hive as it was.
std::uint32_t EditHive(HiveEdit edit, const RegistryEntry& entry, const std::string& name, HiveKey& hive_key,
                       DebugLog& log) {
  Hive& hive = *hive_key.hive;
  const std::wstring wide_name = HiveNameToWide(name, false);
  switch (edit) {
    case HiveEdit::kDeleteKey: {
      log.Write(L"[Hive] Del key : %s @ 0x%x", wide_name.c_str(), hive_key.node);
      std::uint32_t code = kEditFailed;
      rdel_keys(hive, name, hive_key.node, code);
      log.Write(L"[Hive] Del Key error code : 0x%x", code);
      return code;
    }
    case HiveEdit::kDeleteValue: {
      log.Write(L"[Hive] Del value : %s @ 0x%x", wide_name.c_str(), hive_key.node);
      const int code = del_value(hive_key.node, hive, name);
      log.Write(L"[Hive] Del value error code : 0x%x", static_cast<std::uint32_t>(code));
      return code == 0 ? 0 : kEditFailed;
    }
    case HiveEdit::kReplaceValue: {
      log.Write(L"[Hive] Replace value : %s @ 0x%x", wide_name.c_str(), hive_key.node);
      const std::optional<std::vector<std::uint8_t>> current = GetValueData(name, hive, hive_key.node);
      log.Write(L"[Hive] Get value object error code : 0x%x", current ? 0u : 1u);
      if (!current) return kEditFailed;
      log.Write(L"[Hive] keyval not null, writing new data...");
      if (*current == entry.replacement) {
        log.Write(L"[Hive] values equal, canceling...");
        return kAlreadySet;
      }
      const std::uint32_t written = put_buf2val(name, hive, hive_key.node, entry.replacement);
      log.Write(L"[Hive] Set value object error code : 0x%x", written != 0 ? 0u : 1u);
      return written != 0 ? 0 : kEditFailed;
    }
  }
  return kEditFailed;
}

void ChangeHive(HiveEdit edit, RegistryEntry& entry, ScanContext& scan, HiveKey& hive_key);

// The hive's edit, write and restore; the entry's removal_result says how it went.
void ChangeThroughHive(HiveEdit edit, RegistryEntry& entry, ScanContext& scan, HiveKey& hive_key) {
  DebugLog& log = *scan.log;
  log.Write(L"[Hive] Searching backups...");
  entry.removal_result = kEditFailed;
  if (hive_key.closed || !hive_key.hive) {
    log.Write(L"[Hive] No open hive");
    entry.removal_result = ERROR_INVALID_HANDLE;
    return;
  }
  std::uint32_t seq = 0;
  if (!hive_key.external) {
    log.Write(edit == HiveEdit::kDeleteKey ? L"[Hive] Saving hive %s" : L"[Hive] Saving hive",
              hive_key.file_path.c_str());
    const std::uint32_t backup = BackUpHiveFile(entry, hive_key, scan);
    if (backup != 0) {
      entry.removal_result = backup;
      return;
    }
    if (const std::uint32_t listed = RecordHiveChange(scan, entry, edit, seq); listed != 0) {
      // Not in the manifest, so no undo would know of it: the key stays as it is.
      entry.removal_result = listed;
      return;
    }
  }
  ChangeHive(edit, entry, scan, hive_key);
  RecordOutcome(scan.manifest, seq, entry.removal_result);
  if (entry.removal_result == 0) RecordKeyAfter(scan, entry, seq);
}

// The edit, write and restore once the backup is kept.
void ChangeHive(HiveEdit edit, RegistryEntry& entry, ScanContext& scan, HiveKey& hive_key) {
  DebugLog& log = *scan.log;
  // The default value is "@" to the library; a name it cannot carry cannot be addressed at all.
  const std::optional<std::string> name =
      entry.value_name.empty() ? std::optional<std::string>("@") : HiveNameFromWide(entry.value_name);
  if (edit == HiveEdit::kDeleteKey) log.Write(L"[Hive] convert to char : %s", entry.value_name.c_str());
  if (!name) {
    entry.removal_result = ERROR_INVALID_NAME;
    return;
  }
  std::uint32_t result = kEditFailed;
  try {
    result = EditHive(edit, entry, *name, hive_key, log);
  } catch (const std::exception&) {
    // Only a lack of memory gets here; the edits change nothing before they can complete.
    result = kEditAborted;
  }
  entry.removal_result = result;
  if (result != 0) return;
  log.Write(L"[Hive] Write hive back...");
  if (WriteHive(*hive_key.hive) != 0) {
    entry.removal_result = kEditFailed;
    return;
  }
  if (hive_key.external) return;
  log.Write(L"[Hive] Close file...");
  CloseHiveKey(hive_key);
  log.Write(L"[Hive] Restore file to hive...");
  const std::wstring& restore_key = entry.restore_from_path ? entry.restore_path : entry.key_path;
  KeyHandle key;
  entry.removal_result = kEditFailed;
  if (RegOpenKeyExW(RootHandle(entry.root), restore_key.c_str(), 0, KEY_ALL_ACCESS | ViewFlags(entry.view), key.put()) !=
      ERROR_SUCCESS) {
    return;
  }
  const HiveRegistryCalls calls = ScanHiveCalls(scan);
  entry.removal_result =
      calls.restore_key
          ? static_cast<std::uint32_t>(calls.restore_key(key.get(), hive_key.file_path.c_str(), kHiveForceRestore))
          : ERROR_INVALID_FUNCTION;
}

}  // namespace

HiveRegistryCalls ScanHiveCalls(const ScanContext& scan) {
  return scan.hive_calls != nullptr ? *scan.hive_calls : SystemHiveRegistryCalls();
}

void RemoveKey(RegistryEntry& entry, ScanContext& scan, HiveKey& hive_key) {
  if (!StartRemoval(entry, scan)) return;
  scan.log->Write(L"[Hive] Checking hive state...");
  ChangeThroughHive(HiveEdit::kDeleteKey, entry, scan, hive_key);
  RecordDeletion(entry, scan, L"[Reg] Key DELETED : %s", L"[Reg] Key DELETE Error : %d",
                 entry.key_path + L"\\" + entry.value_name);
  scan.objects->registry_entries.push_back(entry);
}

void RemoveValue(RegistryEntry& entry, ScanContext& scan, HiveKey& hive_key) {
  if (!StartRemoval(entry, scan)) return;
  ChangeThroughHive(HiveEdit::kDeleteValue, entry, scan, hive_key);
  RecordDeletion(entry, scan, L"[Reg] Value DELETED : %s", L"[Reg] Value DELETE Error : %d", entry.value_name);
  scan.objects->registry_entries.push_back(entry);
}

void ReplaceValue(RegistryEntry& entry, ScanContext& scan, HiveKey& hive_key) {
  if (!StartRemoval(entry, scan)) return;
  ChangeThroughHive(HiveEdit::kReplaceValue, entry, scan, hive_key);
  const std::wstring data = L" (" + ReplacementText(entry.replacement, entry.value_type) + L")";
  if (entry.removal_result == 0) {
    entry.status = ScanText(scan, kTextReplaced) + data;
  } else if (entry.removal_result == kAlreadySet) {
    entry.status = ScanText(scan, kTextAlreadySet) + data;
  } else {
    scan.log->Write(L"[Reg] Value replace Error : %d", entry.removal_result);
    entry.status = ErrorStatusText(entry.removal_result);
  }
  scan.log->Write(L"[Reg] Value Replaced : %s", entry.status.c_str());
  scan.objects->registry_entries.push_back(entry);
}

void DisableServiceInHive(const RegistryEntry& failed, HiveKey& services_key, std::uint32_t service_index,
                          ScanContext& scan) {
  DebugLog& log = *scan.log;
  if (service_index >= services_key.subkeys.size()) return;
  const std::wstring& service = services_key.subkeys[service_index];
  RegistryEntry entry = failed;
  entry.key_path = failed.key_path + L"\\" + service;
  entry.restore_from_path = true;
  entry.restore_path = failed.key_path;
  entry.key_signature = KeySignature(entry.key_path, entry.view);
  entry.display_path = DisplayPath(entry.key_path, entry.view);
  entry.value_name = L"Start";
  entry.value_text = L"(unknown)";
  entry.value_type = REG_DWORD;
  entry.replacement = {4, 0, 0, 0};

  const std::wstring file_path = services_key.file_path;
  CloseHiveKey(services_key);
  // The saved file starts at the Services key: the service's key is one level below its root.
  const std::optional<std::string> path = HiveNameFromWide(L"\\" + service);
  HiveKey service_key;
  if (!path || OpenHiveKey(service_key, file_path, *path, &log) != HiveFailure::kNone ||
      trav_path(*service_key.hive, 0, *path, false) == 0) {
    log.Write(L"[HIDDEN] ERROR Read Key : %s - 0x%x", entry.key_path.c_str(), GetLastError());
    return;
  }
  ReplaceValue(entry, scan, service_key);
  CloseHiveKey(service_key);
}

void RemoveServiceKeyInHive(RegistryEntry& entry, HiveKey& services_key, std::uint32_t service_index,
                            ScanContext& scan) {
  RemoveKey(entry, scan, services_key);
  if (!scan.delete_mode || entry.removal_result == 0) return;
  std::vector<RegistryEntry>& entries = scan.objects->registry_entries;
  if (entries.empty()) return;
  const RegistryEntry failed = entries.back();
  entries.pop_back();
  const std::size_t before = entries.size();
  DisableServiceInHive(entry, services_key, service_index, scan);
  if (entries.size() == before) entries.push_back(failed);
}
