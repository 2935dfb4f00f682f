#include "reg/reg_removal_win.h"

#include <cwchar>

#include "reg/reg_access_win.h"
#include "reg/reg_backup.h"
#include "platform/string_table_win.h"

namespace {

constexpr std::uint32_t kMaxBackupCounter = 100000;

std::wstring Text(const AppContext& context, std::uint32_t id) {
  return load_text(context.ui.instance, id, LanguageIdForChoice(context.language_choice));
}

std::wstring ErrorStatus(std::uint32_t code) {
  wchar_t text[32];
  std::swprintf(text, 32, L"ERROR [0x%x]", code);
  return text;
}

std::uint32_t AppendToFile(const std::wstring& path, const std::wstring& text) {
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  DWORD written = 0;
  std::uint32_t result = ERROR_SUCCESS;
  if (!WriteFile(file, text.data(), size, &written, nullptr)) result = GetLastError();
  else if (written != size) result = ERROR_WRITE_FAULT;
  if (!CloseHandle(file) && result == ERROR_SUCCESS) result = GetLastError();
  return result;
}

// Decides Scan / not selected; true when the caller goes on to change the registry.
bool StartRemoval(RegistryEntry& entry, AppContext& context, bool delete_mode, ScanObjects& objects) {
  entry.removal_result = 1;
  bool selected = objects.IsEntrySelected(entry);
  context.log.Write(L"[Reg][Del: %b - Chk: %b] [0x%x]%s\\%s:%s", static_cast<unsigned>(delete_mode),
                    static_cast<unsigned>(selected), entry.view, entry.root_name.c_str(), entry.key_path.c_str(),
                    entry.value_name.c_str());
  context.log.Write(L"[Reg] REASON - %s", entry.reason_text.c_str());
  if (!delete_mode) {
    entry.status = Text(context, 362);
  } else if (!selected) {
    entry.status = Text(context, 364);
  } else {
    return true;
  }
  objects.registry_entries.push_back(entry);
  return false;
}

// Writes the backup of the entry's key (the one value, or the whole key for an empty name) and
// returns the key as read for it. 0 only when the backup is complete.
std::uint32_t WriteBackup(RegistryEntry& entry, AppContext& context, const std::wstring& value_name, RegKey& key) {
  context.log.Write(L"[Reg] Searching backups...");
  std::wstring path = BackupName(context, entry, L"reg");
  if (path.empty()) return ERROR_FILE_EXISTS;
  context.log.Write(L"[Reg] Write header : %s", path.c_str());
  std::uint32_t result = WriteRegHeader(path);
  if (result != ERROR_SUCCESS) return result;
  context.log.Write(L"[Reg] Reopen key : 0x%x - %s", entry.root, entry.key_path.c_str());
  key.log = &context.log;
  ReadKey(true, RootHandle(entry.root), entry.key_path, entry.view, context.owner_sid.sid(), key);
  if (key.open_status != ERROR_SUCCESS) return static_cast<std::uint32_t>(key.open_status);
  context.log.Write(L"[Reg] Export key : %s", value_name.c_str());
  return ExportKey(key, path, value_name);
}

void Finish(RegistryEntry& entry, ScanObjects& objects) { objects.registry_entries.push_back(entry); }

// Writes the backup; when it is incomplete, records the entry with the error and returns false, so
// that nothing is changed without a way back.
bool BackUp(RegistryEntry& entry, AppContext& context, const std::wstring& value_name, RegKey& key,
            ScanObjects& objects) {
  std::uint32_t backup = WriteBackup(entry, context, value_name, key);
  if (backup == ERROR_SUCCESS) return true;
  context.log.Write(L"[Reg] Backup Error : %d", backup);
  entry.removal_result = backup;
  entry.status = ErrorStatus(backup);
  Finish(entry, objects);
  return false;
}

// The outcome of a deletion as status and log line.
void RecordDeletion(RegistryEntry& entry, AppContext& context, const wchar_t* done_line, const wchar_t* error_line,
                    const std::wstring& what) {
  if (entry.removal_result == 0) {
    context.log.Write(done_line, what.c_str());
    entry.status = Text(context, 363);
  } else {
    context.log.Write(error_line, entry.removal_result);
    entry.status = ErrorStatus(entry.removal_result);
  }
}

}  // namespace

HKEY RootHandle(std::uint32_t root) {
  return reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(root)));
}

std::uint32_t RootValue(HKEY root) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(root)); }

std::wstring BackupName(AppContext& context, const RegistryEntry& entry, const wchar_t* extension) {
  // Every earlier backup stays: a name already taken is never reused.
  for (std::uint32_t counter = 0; counter < kMaxBackupCounter; ++counter) {
    std::wstring path =
        BackupFileName(context.system.quarantine_folder, entry.key_signature, entry.value_name, counter, extension);
    context.log.Write(L"[Hive] Backup path : %s", path.c_str());
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND) {
      return path;
    }
  }
  return {};
}

std::uint32_t WriteRegHeader(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return AppendToFile(path, std::wstring(1, static_cast<wchar_t>(0xFEFF)) + kRegHeader);
}

std::uint32_t ExportKey(const RegKey& key, const std::wstring& path, const std::wstring& value_name) {
  std::uint32_t result = AppendToFile(path, FormatRegKeyBlock(key, value_name));
  if (result != ERROR_SUCCESS || !value_name.empty()) return result;
  for (const std::wstring& subkey_name : key.subkeys) {
    RegKey subkey;
    subkey.log = key.log;
    ReadKey(false, reinterpret_cast<HKEY>(key.root), key.path + L"\\" + subkey_name, key.view, key.owner, subkey);
    // A subkey that cannot be read would be lost by the deletion: the backup is then incomplete.
    if (subkey.open_status != ERROR_SUCCESS) return static_cast<std::uint32_t>(subkey.open_status);
    result = ExportKey(subkey, path, L"");
    if (result != ERROR_SUCCESS) return result;
  }
  return ERROR_SUCCESS;
}

void RemoveValue(RegistryEntry& entry, AppContext& context, bool delete_mode, ScanObjects& objects) {
  if (!StartRemoval(entry, context, delete_mode, objects)) return;
  DebugLog& log = context.log;
  RegKey key;
  if (!BackUp(entry, context, entry.value_name, key, objects)) return;
  log.Write(L"[Reg] Delete Value : %s", entry.value_name.c_str());
  entry.removal_result = static_cast<std::uint32_t>(DeleteValue(key, entry.value_name));
  RecordDeletion(entry, context, L"[Reg] Value DELETED : %s", L"[Reg] Value DELETE Error : %d", entry.value_name);
  Finish(entry, objects);
}

void RemoveKey(RegistryEntry& entry, AppContext& context, bool delete_mode, ScanObjects& objects) {
  if (!StartRemoval(entry, context, delete_mode, objects)) return;
  DebugLog& log = context.log;
  log.Write(L"[Hive] Checking hive state...");
  RegKey key;
  if (!BackUp(entry, context, L"", key, objects)) return;
  log.Write(L"[Reg] Delete Key : %s", entry.key_path.c_str());
  entry.removal_result = static_cast<std::uint32_t>(DeleteKeyTree(key));
  RecordDeletion(entry, context, L"[Reg] Key DELETED : %s", L"[Reg] Key DELETE Error : %d", entry.key_path);
  Finish(entry, objects);
}

void ReplaceValue(RegistryEntry& entry, AppContext& context, bool delete_mode, ScanObjects& objects) {
  if (!StartRemoval(entry, context, delete_mode, objects)) return;
  DebugLog& log = context.log;
  RegKey key;
  if (!BackUp(entry, context, entry.value_name, key, objects)) return;
  entry.removal_result = static_cast<std::uint32_t>(SetValue(key, entry.value_name, entry.replacement.data(),
                                                             static_cast<std::uint32_t>(entry.replacement.size()),
                                                             entry.value_type));
  if (entry.removal_result != 0) {
    log.Write(L"[Reg] Value replace Error : %d", entry.removal_result);
    entry.status = ErrorStatus(entry.removal_result);
    return Finish(entry, objects);
  }
  entry.status = Text(context, 369) + L" (" +
                 ReplacementText(entry.replacement, entry.value_type) + L")";
  log.Write(L"[Reg] Value Replaced : %s", entry.status.c_str());
  Finish(entry, objects);
}
