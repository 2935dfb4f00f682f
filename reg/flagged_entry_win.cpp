#include "reg/flagged_entry_win.h"

#include "detect/classify.h"
#include "detect/classify_win.h"
#include "detect/path_rules_win.h"
#include "platform/text.h"
#include "platform/debug_log.h"
#include "reg/reg_access_win.h"
#include "reg/scan_owner_win.h"
#include "reg/reg_removal_win.h"
#include "report/registry_category.h"

void RunFlaggedEntryFlow(RegistryEntry& entry, FlaggedAction action, const std::vector<FileRecord>& files,
                         ScanContext& scan) {
  if (action == FlaggedAction::kRemove) {
    RemoveValue(entry, scan);
  } else if (action == FlaggedAction::kRemoveKey) {
    RemoveKey(entry, scan);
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
  RegistryListChoice list = RegistryListChoice::kRegistry;
  if (entry.category == kCategoryProxyIe || entry.category == kCategoryProxyFirefox) list = RegistryListChoice::kProxy;
  if (entry.category == kCategoryDns) list = RegistryListChoice::kDns;
  SinkRegistryEntry(scan, list);
}

bool ReadScannedKey(HKEY root, const std::wstring& key_path, std::uint32_t view, const std::wstring& tag,
                    const ScanContext& scan, RegKey& key) {
  key.log = scan.log;
  ReadKey(false, root, key_path, view, ScanOwner(scan), key);
  scan.log->Write(L"[%s][0x%x] %s\\%s", tag.c_str(), view, key.root_name.c_str(), key_path.c_str());
  if (key.open_status == 0 && key.query_status == 0) return true;
  scan.log->Write(L"[%s] Open : 0x%x -- Query : 0x%x", tag.c_str(), key.open_status, key.query_status);
  return false;
}

RegistryEntry PrepareEntry(HKEY root, const std::wstring& root_name, const std::wstring& key_path, std::uint32_t view,
                           const std::wstring& tag, std::uint32_t category, const std::wstring& user_label) {
  RegistryEntry entry;
  entry.root = RootValue(root);
  entry.root_name = root_name;
  entry.key_path = key_path;
  entry.view = view;
  entry.key_signature = KeySignature(key_path, view);
  entry.display_path = DisplayPath(key_path, view);
  entry.user_label = user_label;
  entry.tag = tag;
  entry.category = category;
  return entry;
}

std::vector<FileRecord> CommandFiles(const ScanContext& scan, const std::wstring& command, std::wstring* normalised) {
  std::wstring text = command;
  normalize_path(*scan.system, text);
  std::vector<FileRecord> files;
  split_command_line(text, files);
  if (!files.empty()) normalize_path(*scan.system, files.front().path);
  if (normalised != nullptr) *normalised = text;
  return files;
}

// Marks the files named by an entry that a name list condemned, for the quarantine: every existing
// file except what a white list vouches for and the shared service host (letter case ignored: the
// file system ignores it too), so that a system program the malware named is never taken away.
void MarkFilesNobodyVouchesFor(const ClassifyContext& classify, std::int32_t category, std::vector<FileRecord>& files) {
  for (FileRecord& file : files) {
    file.flagged = false;
    if (file.path.empty() || equal_ignoring_case(file.name, L"svchost.exe")) continue;
    std::wstring owner;
    std::wstring reason;
    bool flagged = classify_file(classify, file.name, file.path, owner, reason, kClassifyRegistryFile, category, false);
    file.flagged = (flagged || reason == L"NOTFOUND") && classify.facts->is_file(file.path);
  }
}
