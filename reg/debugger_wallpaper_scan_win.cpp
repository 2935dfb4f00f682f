#include "reg/debugger_wallpaper_scan_win.h"

#include <cwchar>
#include <deque>
#include <optional>
#include <vector>

#include "db/signature_lookups.h"
#include "detect/classify.h"
#include "detect/classify_win.h"
#include "detect/path_rules_win.h"
#include "platform/debug_log.h"
#include "platform/folder_listing.h"
#include "platform/string_ids.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "platform/process_bits_win.h"
#include "reg/flagged_entry_win.h"
#include "reg/reg_access_win.h"
#include "reg/reg_key.h"
#include "reg/reg_removal_win.h"
#include "reg/scan_owner_win.h"
#include "reg/value_checks.h"
#include "report/registry_category.h"
#include "report/report_format.h"
#include "report/run_manifest_win.h"
#include "report/scan_objects.h"

namespace {

const wchar_t* const kIfeoPath = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
// The example subkey older Windows ships ("ntsd -d" as its debugger): it names no program.
const wchar_t* const kIfeoPlaceholder = L"Your Image File Name Here without a path";
const wchar_t* const kDesktopPath = L"Control Panel\\Desktop";

bool IsExistingFile(const std::wstring& path) { return WindowsFileFacts().is_file(path); }

// A linked folder can lead back above itself: the searches never enter one.
bool IsPlainFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The first file named `exe_name` (letter case ignored) in `folder` or below it, its own files
// before those of its subfolders.
std::optional<std::wstring> FindFileBelow(const std::wstring& folder, const std::wstring& exe_name) {
  std::vector<std::wstring> names;
  ListFolderNames(folder, exe_name, L"", false, names);
  for (const std::wstring& name : names) {
    if (equal_ignoring_case(name, exe_name)) return folder + L"\\" + name;
  }
  std::vector<std::wstring> subfolders;
  ListFolderNames(folder, L"", L"", true, subfolders);
  for (const std::wstring& name : subfolders) {
    std::wstring path = folder + L"\\" + name;
    if (!IsPlainFolder(path)) continue;
    if (std::optional<std::wstring> found = FindFileBelow(path, exe_name)) return found;
  }
  return std::nullopt;
}

// Below `root`, level by level, the first folder whose name contains `folder_name` (an install
// folder is "Mozilla Firefox" as often as "Firefox") and that holds `exe_name`.
std::optional<std::wstring> FindProgramBelow(const std::wstring& root, const std::wstring& folder_name,
                                             const std::wstring& exe_name) {
  std::deque<std::wstring> pending{root};
  while (!pending.empty()) {
    std::wstring folder = pending.front();
    pending.pop_front();
    std::vector<std::wstring> subfolders;
    ListFolderNames(folder, L"", L"", true, subfolders);
    for (const std::wstring& name : subfolders) {
      std::wstring path = folder + L"\\" + name;
      if (!IsPlainFolder(path)) continue;
      if (NameContainsNoCase(name, folder_name)) {
        if (std::optional<std::wstring> found = FindFileBelow(path, exe_name)) return found;
      }
      pending.push_back(path);
    }
  }
  return std::nullopt;
}

// Program Files first; a 32-bit browser on 64-bit Windows lives in the x86 folder.
std::optional<std::wstring> FindProgram(const SystemInfo& system, const std::wstring& folder_name,
                                        const std::wstring& exe_name) {
  const std::wstring& main = system.folders[kFolderProgramFiles];
  const std::wstring& x86 = system.folders[kFolderProgramFilesX86];
  if (!main.empty()) {
    if (std::optional<std::wstring> found = FindProgramBelow(main, folder_name, exe_name)) return found;
  }
  if (!x86.empty() && !equal_ignoring_case(x86, main)) return FindProgramBelow(x86, folder_name, exe_name);
  return std::nullopt;
}

// A debugger named without its folder ("vsjitdebugger.exe", as the development tools write it) is
// started from the system folders: the white list then judges the file that runs.
std::wstring ProgramOnSearchPath(const SystemInfo& system, const std::wstring& path) {
  if (path.find_first_of(L"\\/") != std::wstring::npos) return path;
  for (FolderIndex index : {kFolderSystem, kFolderWindows}) {
    if (system.folders[index].empty()) continue;
    std::wstring candidate = system.folders[index] + L"\\" + path;
    if (IsExistingFile(candidate)) return candidate;
  }
  return path;
}

// The recorded copy of the entry just handed to the removal code gets a status of its own, in the
// store and in the row already shown.
void OverrideLastStatus(ScanContext& scan, const std::wstring& status) {
  scan.objects->registry_entries.back().status = status;
  SinkLastRowStatus(scan, SinkList::kRegistry, status);
}

// Both wallpaper values into one .reg file, so the user's choice can be imported back. 0 or the
// error of the first part that could not be written.
std::uint32_t BackUpWallpaper(ScanContext& scan, RegistryEntry& entry) {
  RegKey key;
  key.log = scan.log;
  ReadKey(true, HKEY_CURRENT_USER, kDesktopPath, entry.view, ScanOwner(scan), key);
  if (key.open_status != ERROR_SUCCESS) return static_cast<std::uint32_t>(key.open_status);
  std::wstring blocks;
  std::uint32_t result = ExportKey(key, blocks, L"Wallpaper");
  if (result != ERROR_SUCCESS) return result;
  result = ExportKey(key, blocks, L"WallpaperOld");
  if (result != ERROR_SUCCESS) return result;
  std::wstring path;
  result = WriteRegBackup(scan, entry, blocks, path);
  if (result == ERROR_SUCCESS) entry.backup_file = path;
  return result;
}

}  // namespace

void ScanIfeo(ScanContext& scan) {
  DebugLog& log = *scan.log;
  RegKey ifeo;
  ifeo.log = scan.log;
  ReadKey(false, HKEY_LOCAL_MACHINE, kIfeoPath, kView64, ScanOwner(scan), ifeo);
  log.Write(L"[IFEO][0x%x] %s\\%s", kView64, ifeo.root_name.c_str(), kIfeoPath);
  if (ifeo.open_status != 0 || ifeo.query_status != 0) {
    log.Write(L"[IFEO] Open : 0x%x -- Query : 0x%x", ifeo.open_status, ifeo.query_status);
    return;
  }
  log.Write(L"[IFEO] [Values : %d]", static_cast<unsigned>(ifeo.subkeys.size()));
  for (const std::wstring& program : ifeo.subkeys) {
    if (equal_ignoring_case(program, kIfeoPlaceholder)) continue;
    std::wstring path = std::wstring(kIfeoPath) + L"\\" + program;
    RegKey key;
    key.log = scan.log;
    ReadKey(false, HKEY_LOCAL_MACHINE, path, kView64, ScanOwner(scan), key);
    std::size_t index = 0;
    while (index < key.values.size() && !equal_ignoring_case(key.values[index].name, L"Debugger")) ++index;
    if (index == key.values.size()) continue;
    log.Write(L"[IFEO] %s", program.c_str());
    RegistryEntry entry = PrepareEntry(HKEY_LOCAL_MACHINE, key.root_name, path, kView64, L"IFEO", kCategoryIfeo);
    FillEntryFromKey(key, entry, index, false);
    std::vector<FileRecord> files = CommandFiles(scan, entry.value_text);
    if (!files.empty()) files.front().path = ProgramOnSearchPath(*scan.system, files.front().path);
    // Every debugger runs in place of the program, so only a known debugger or task-manager
    // replacement in its own folder stays; there is no classification and no file to quarantine.
    std::wstring owner;
    if (!files.empty() &&
        check_list(*scan.db, *scan.lists, ListKind::FilesWhite, files.front().name, files.front().path, owner)) {
      continue;
    }
    RunFlaggedEntryFlow(entry, FlaggedAction::kRemove, {}, scan);
  }
}

void CheckWallpaper(ScanContext& scan) {
  RegKey key;
  key.log = scan.log;
  RegValue wallpaper;
  wallpaper.name = L"Wallpaper";
  RegValue old;
  old.name = L"WallpaperOld";
  if (!QueryValue(HKEY_CURRENT_USER, kDesktopPath, kView64, ScanOwner(scan), wallpaper, key)) return;
  if (!QueryValue(HKEY_CURRENT_USER, kDesktopPath, kView64, ScanOwner(scan), old, key)) return;
  scan.log->Write(L"[WALLP][0x%x] %s\\%s", kView64, key.root_name.c_str(), kDesktopPath);
  if (old.text.empty() || equal_ignoring_case(old.text, wallpaper.text)) return;

  RegistryEntry entry =
      PrepareEntry(HKEY_CURRENT_USER, key.root_name, kDesktopPath, kView64, L"WALLP", kCategoryWallpaper);
  entry.value_name = wallpaper.name;
  entry.value_text = wallpaper.text;
  entry.value_type = wallpaper.type;
  entry.removal_result = 1;
  // The user's check box counts here as for every other entry, and the picture in use is kept in
  // a backup before it is replaced.
  bool selected = scan.objects->IsEntrySelected(entry);
  scan.log->Write(L"[Reg][Del: %b - Chk: %b] [0x%x]%s\\%s:%s", static_cast<unsigned>(scan.delete_mode),
                  static_cast<unsigned>(selected), entry.view, entry.root_name.c_str(), entry.key_path.c_str(),
                  entry.value_name.c_str());
  if (!scan.delete_mode) {
    entry.status = ScanText(scan, kTextFound);
  } else if (!selected) {
    entry.status = ScanText(scan, kTextNotSelected);
  } else if (std::uint32_t backup = BackUpWallpaper(scan, entry); backup != ERROR_SUCCESS) {
    // As for every other change: without a way back the wallpaper is left as it is.
    scan.log->Write(L"[Reg] Backup Error : %d", backup);
    entry.removal_result = backup;
    entry.status = ErrorStatusText(backup);
  } else {
    std::wstring picture = old.text;
    // Listed as the replacement the setting writes, so that undoing it can tell a later change.
    ManifestItem item = RegistryChangeItem(entry, ManifestKind::kRegReplace);
    item.value_type = REG_SZ;
    item.replacement.assign(reinterpret_cast<const std::uint8_t*>(picture.c_str()),
                            reinterpret_cast<const std::uint8_t*>(picture.c_str() + picture.size() + 1));
    std::uint32_t seq = 0;
    const std::uint32_t listed = RecordChange(scan.manifest, item, seq);
    // A change undo could not know of is not made.
    const bool set = listed == 0 && SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, picture.data(),
                                                          SPIF_UPDATEINIFILE | SPIF_SENDCHANGE) != FALSE;
    const DWORD error = set ? 0 : (listed != 0 ? listed : GetLastError());
    RecordOutcome(scan.manifest, seq, error);
    if (set) {
      entry.removal_result = 0;
      entry.status = ScanText(scan, kTextReplaced) + L" (" + old.text + L")";
    } else {
      entry.removal_result = error;
      entry.status = listed != 0 ? ErrorStatusText(listed) : L"ERROR";
    }
    scan.log->Write(L"[WALLP] %s", entry.status.c_str());
  }
  scan.objects->registry_entries.push_back(entry);
  SinkRegistryEntry(scan, RegistryListChoice::kRegistry);
}

void CheckMissingValue(HKEY root, const std::wstring& key_path, std::uint32_t view, const std::wstring& value_name,
                       const std::wstring& good_text, ScanContext& scan) {
  RegKey key;
  key.log = scan.log;
  RegValue value;
  value.name = value_name;
  if (QueryValue(root, key_path, view, ScanOwner(scan), value, key)) return;
  scan.log->Write(L"[MISSVAL][0x%x] %s\\%s", view, key.root_name.c_str(), key_path.c_str());
  RegistryEntry entry = PrepareEntry(root, key.root_name, key_path, view, L"MISSVAL", kCategoryMissingValue);
  entry.value_name = value_name;
  entry.value_type = REG_SZ;
  if (key.open_status == ERROR_FILE_NOT_FOUND) {
    entry.tag = L"MISSKEY";
    entry.category = kCategoryMissingKey;
    // Created in Scan mode too: without the key Windows cannot start any program, the scan's own
    // later steps included.
    HKEY created = nullptr;
    if (RegCreateKeyExW(root, key_path.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | ViewFlags(view), nullptr, &created, nullptr) !=
        ERROR_SUCCESS) {
      scan.log->Write(L"[MISSVAL] Key not created");
      return;
    }
    RegCloseKey(created);
  } else if (key.open_status != ERROR_SUCCESS || key.query_status != ERROR_FILE_NOT_FOUND) {
    return;  // the value could not be looked at: not known to be missing
  }
  entry.replacement = StringBytes(good_text);
  RunFlaggedEntryFlow(entry, FlaggedAction::kReplace, {}, scan);
  if (!scan.delete_mode) OverrideLastStatus(scan, ScanText(scan, kTextMissing));
}

void CheckBrowserCommand(HKEY root, const std::wstring& key_path, std::uint32_t view, const std::wstring& exe_name,
                         const std::wstring& folder_name, ScanContext& scan) {
  RegKey key;
  key.log = scan.log;
  RegValue value;
  if (!QueryValue(root, key_path, view, ScanOwner(scan), value, key)) return;
  scan.log->Write(L"[FILEASSO][0x%x] %s\\%s", view, key.root_name.c_str(), key_path.c_str());
  RegistryEntry entry =
      PrepareEntry(root, key.root_name, key_path, view, L"FILEASSO", kCategoryFileAssociation);
  entry.value_name = value.name;
  entry.value_text = value.text;
  entry.value_type = value.type;
  std::vector<FileRecord> files = CommandFiles(scan, value.text);
  // The cut keeps the pieces of a command that names no file; a command is sound only when it
  // starts a file that exists and is not flagged.
  bool names_a_file = false;
  for (const FileRecord& file : files) names_a_file = names_a_file || IsExistingFile(file.path);
  if (names_a_file) {
    ClassifyContext classify = MakeClassifyContext(scan);
    if (!classify_entry(classify, entry, files)) return;
  }
  std::optional<std::wstring> program = FindProgram(*scan.system, folder_name, exe_name);
  if (program) {
    std::wstring command = L"\"" + *program + L"\"";
    if (to_lower(key_path).find(L"\\safemode\\") != std::wstring::npos) command += L" -safe-mode";
    scan.log->Write(L"[FILEASSO] New path : %s", command.c_str());
    entry.replacement = StringBytes(command);
  }
  RunFlaggedEntryFlow(entry, FlaggedAction::kReplace, files, scan);
  if (!program) OverrideLastStatus(scan, ScanText(scan, kTextFolderNotFound));
}
