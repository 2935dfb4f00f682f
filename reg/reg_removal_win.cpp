#include "reg/reg_removal_win.h"

#include <cwchar>

#include "platform/debug_log.h"
#include "platform/file_backup.h"
#include "platform/handles_win.h"
#include "platform/system_info.h"
#include "reg/reg_access_win.h"
#include "reg/reg_backup.h"
#include "reg/scan_owner_win.h"
#include "report/report_format.h"
#include "report/run_manifest_win.h"

namespace {

// Writes the backup of the entry's key (the one value, or the whole key for an empty name) and
// returns the key as read for it. 0 only when the backup is complete.
std::uint32_t WriteBackup(RegistryEntry& entry, ScanContext& scan, const std::wstring& value_name, RegKey& key) {
  DebugLog& log = *scan.log;
  if (!RegFileCanCarryName(value_name)) {
    log.Write(L"[Reg] Backup Error : a .reg file cannot carry the value name");
    return kBackupNameNotCarried;
  }
  log.Write(L"[Reg] Reopen key : 0x%x - %s", entry.root, entry.key_path.c_str());
  key.log = scan.log;
  ReadKey(true, RootHandle(entry.root), entry.key_path, entry.view, ScanOwner(scan), key);
  if (key.open_status != ERROR_SUCCESS) return static_cast<std::uint32_t>(key.open_status);
  log.Write(L"[Reg] Export key : %s", value_name.c_str());
  std::wstring blocks;
  std::uint32_t result = ExportKey(key, blocks, value_name);
  if (result != ERROR_SUCCESS) return result;
  std::wstring path;
  result = WriteRegBackup(scan, entry, blocks, path);
  if (result == ERROR_SUCCESS) entry.backup_file = path;
  return result;
}

// Lists the change about to be made in the run's manifest, with its seq for the outcome. False,
// with the entry recorded as failed, when the line is not on disk: the change is then not made.
bool RecordRegistryChange(ScanContext& scan, RegistryEntry& entry, ManifestKind kind, const RegKey& key,
                          std::uint32_t& seq) {
  ManifestItem item = RegistryChangeItem(entry, kind);
  item.display_path = key.display_path;
  const std::uint32_t listed = RecordChange(scan.manifest, item, seq);
  if (listed == 0) return true;
  entry.removal_result = listed;
  entry.status = ErrorStatusText(listed);
  scan.objects->registry_entries.push_back(entry);
  return false;
}

void Finish(RegistryEntry& entry, ScanContext& scan) { scan.objects->registry_entries.push_back(entry); }

// Writes the backup; when it is incomplete, records the entry with the error and returns false, so
// that nothing is changed without a way back.
bool BackUp(RegistryEntry& entry, ScanContext& scan, const std::wstring& value_name, RegKey& key) {
  std::uint32_t backup = WriteBackup(entry, scan, value_name, key);
  if (backup == ERROR_SUCCESS) return true;
  scan.log->Write(L"[Reg] Backup Error : %d", backup);
  entry.removal_result = backup;
  entry.status = ErrorStatusText(backup);
  Finish(entry, scan);
  return false;
}

}  // namespace

bool StartRemoval(RegistryEntry& entry, ScanContext& scan) {
  entry.removal_result = 1;
  bool selected = scan.objects->IsEntrySelected(entry);
  scan.log->Write(L"[Reg][Del: %b - Chk: %b] [0x%x]%s\\%s:%s", static_cast<unsigned>(scan.delete_mode),
                  static_cast<unsigned>(selected), entry.view, entry.root_name.c_str(), entry.key_path.c_str(),
                  entry.value_name.c_str());
  scan.log->Write(L"[Reg] REASON - %s", entry.reason_text.c_str());
  if (!scan.delete_mode) {
    entry.status = ScanText(scan, kTextFound);
  } else if (!selected) {
    entry.status = ScanText(scan, kTextNotSelected);
  } else {
    return true;
  }
  scan.objects->registry_entries.push_back(entry);
  return false;
}

void RecordDeletion(RegistryEntry& entry, ScanContext& scan, const wchar_t* done_line, const wchar_t* error_line,
                    const std::wstring& what) {
  if (entry.removal_result == 0) {
    scan.log->Write(done_line, what.c_str());
    entry.status = ScanText(scan, kTextDeleted);
  } else {
    scan.log->Write(error_line, entry.removal_result);
    entry.status = ErrorStatusText(entry.removal_result);
  }
}

ManifestItem RegistryChangeItem(const RegistryEntry& entry, ManifestKind kind) {
  ManifestItem item;
  item.kind = kind;
  item.backup = entry.backup_file;
  item.root = entry.root;
  item.root_name = entry.root_name;
  item.key_path = entry.key_path;
  item.display_path = entry.display_path;
  item.view = entry.view;
  item.value_name = entry.value_name;
  item.value_type = entry.value_type;
  if (kind == ManifestKind::kRegReplace) item.replacement = entry.replacement;
  // The writer has just read it back whole; a backup that reads otherwise now is left without
  // facts, and the closing check of the run names it.
  ReadBackupFacts(item);
  return item;
}

HKEY RootHandle(std::uint32_t root) {
  return reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(root)));
}

std::uint32_t RootValue(HKEY root) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(root)); }

std::string RegBackupBytes(const std::wstring& blocks) {
  // UTF-16LE, as the registry editor writes its own exports.
  const std::wstring text = std::wstring(1, static_cast<wchar_t>(0xFEFF)) + kRegHeader + blocks;
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (wchar_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
  }
  return bytes;
}

std::uint32_t WriteRegBackup(ScanContext& scan, const RegistryEntry& entry, const std::wstring& blocks,
                             std::wstring& path) {
  // Every earlier backup stays: the writer claims a name by creating its file, and moves on only
  // past a name already taken.
  const std::uint32_t result = WriteToFreeName(
      RegBackupBytes(blocks),
      [&](std::uint32_t counter) {
        return BackupFileName(scan.system->quarantine_folder, entry.key_signature, entry.value_name, counter, L"reg");
      },
      path);
  if (result == ERROR_SUCCESS) scan.log->Write(L"[Reg] Backup path : %s", path.c_str());
  else scan.log->Write(L"[Reg] Backup error %d", result);
  return result;
}

std::uint32_t ExportKey(const RegKey& key, std::wstring& text, const std::wstring& value_name) {
  // A part of the key that was not read, or that the file cannot carry, would be lost by the
  // change: the backup is then incomplete.
  if (key.read_status != ERROR_SUCCESS) return static_cast<std::uint32_t>(key.read_status);
  std::uint32_t result = BackupBlockError(key, value_name);
  if (result != ERROR_SUCCESS) return result;
  text += FormatRegKeyBlock(key, value_name);
  if (!value_name.empty()) return ERROR_SUCCESS;
  for (const std::wstring& subkey_name : key.subkeys) {
    RegKey subkey;
    subkey.log = key.log;
    ReadKey(false, reinterpret_cast<HKEY>(key.root), key.path + L"\\" + subkey_name, key.view, key.owner, subkey);
    if (subkey.open_status != ERROR_SUCCESS) return static_cast<std::uint32_t>(subkey.open_status);
    result = ExportKey(subkey, text, L"");
    if (result != ERROR_SUCCESS) return result;
  }
  return ERROR_SUCCESS;
}

void RemoveValue(RegistryEntry& entry, ScanContext& scan) {
  if (!StartRemoval(entry, scan)) return;
  RegKey key;
  if (!BackUp(entry, scan, entry.value_name, key)) return;
  std::uint32_t seq = 0;
  if (!RecordRegistryChange(scan, entry, ManifestKind::kRegValue, key, seq)) return;
  scan.log->Write(L"[Reg] Delete Value : %s", entry.value_name.c_str());
  entry.removal_result = static_cast<std::uint32_t>(DeleteValue(key, entry.value_name));
  RecordOutcome(scan.manifest, seq, entry.removal_result);
  RecordDeletion(entry, scan, L"[Reg] Value DELETED : %s", L"[Reg] Value DELETE Error : %d", entry.value_name);
  Finish(entry, scan);
}

void RemoveKey(RegistryEntry& entry, ScanContext& scan) {
  if (!StartRemoval(entry, scan)) return;
  scan.log->Write(L"[Hive] Checking hive state...");
  RegKey key;
  if (!BackUp(entry, scan, L"", key)) return;
  std::uint32_t seq = 0;
  if (!RecordRegistryChange(scan, entry, ManifestKind::kRegKey, key, seq)) return;
  scan.log->Write(L"[Reg] Delete Key : %s", entry.key_path.c_str());
  entry.removal_result = static_cast<std::uint32_t>(DeleteKeyTree(key));
  // The tree goes subkey by subkey and stops at the first one it cannot delete: those before it
  // are gone, so undo must put back what is missing without touching what stayed.
  const bool partial = entry.removal_result != 0 && !key.subkeys.empty();
  RecordOutcome(scan.manifest, seq, entry.removal_result,
                partial ? ManifestOutcomeState::kPartial : ManifestOutcomeState::kComplete);
  RecordDeletion(entry, scan, L"[Reg] Key DELETED : %s", L"[Reg] Key DELETE Error : %d", entry.key_path);
  Finish(entry, scan);
}

void ReplaceValue(RegistryEntry& entry, ScanContext& scan) {
  if (!StartRemoval(entry, scan)) return;
  RegKey key;
  if (!BackUp(entry, scan, entry.value_name, key)) return;
  std::uint32_t seq = 0;
  if (!RecordRegistryChange(scan, entry, ManifestKind::kRegReplace, key, seq)) return;
  entry.removal_result = static_cast<std::uint32_t>(SetValue(key, entry.value_name, entry.replacement.data(),
                                                             static_cast<std::uint32_t>(entry.replacement.size()),
                                                             entry.value_type));
  RecordOutcome(scan.manifest, seq, entry.removal_result);
  if (entry.removal_result != 0) {
    scan.log->Write(L"[Reg] Value replace Error : %d", entry.removal_result);
    entry.status = ErrorStatusText(entry.removal_result);
    return Finish(entry, scan);
  }
  entry.status = ScanText(scan, kTextReplaced) + L" (" + ReplacementText(entry.replacement, entry.value_type) + L")";
  scan.log->Write(L"[Reg] Value Replaced : %s", entry.status.c_str());
  Finish(entry, scan);
}
