#include "reg/autorun_scan_win.h"

#include <vector>

#include "detect/classify.h"
#include "detect/classify_win.h"
#include "detect/file_fact_prefetch_win.h"
#include "detect/path_rules_win.h"
#include "platform/debug_log.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "reg/flagged_entry_win.h"
#include "reg/profile_view_win.h"
#include "reg/reg_access_win.h"
#include "reg/reg_key.h"
#include "reg/reg_removal_win.h"
#include "reg/scan_owner_win.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"

void ScanRunKey(HKEY root, const std::wstring& key_path, const std::wstring& user_label, std::uint32_t view,
                const std::wstring& tag, std::uint32_t category, ScanContext& scan) {
  DebugLog& log = *scan.log;
  RegKey key;
  if (!ReadScannedKey(root, key_path, view, tag, scan, key)) return;
  const RegistryEntry prepared = PrepareEntry(root, key.root_name, key_path, view, tag, category, user_label);
  ClassifyContext classify = MakeClassifyContext(scan);
  std::vector<RegistryEntry> entries(key.values.size(), prepared);
  std::vector<std::vector<FileRecord>> files(key.values.size());
  for (std::size_t index = 0; index < key.values.size(); ++index) {
    FillEntryFromKey(key, entries[index], index, false);
    files[index] = CommandFiles(scan, entries[index].value_text);
  }
  // The programs of the whole key are read on every processor before the values are judged in turn.
  PrefetchFileFacts(classify, files, kClassifyRegistryFile, static_cast<std::int32_t>(category));
  for (std::size_t index = 0; index < key.values.size(); ++index) {
    log.Write(L"[%s] %s", tag.c_str(), key.values[index].name.c_str());
    if (classify_entry(classify, entries[index], files[index])) {
      RunFlaggedEntryFlow(entries[index], FlaggedAction::kRemove, files[index], scan);
    }
  }
}

void ScanRunKeyAllUsers(const std::wstring& key_path, ScanContext& scan) {
  RegKey users;
  users.log = scan.log;
  // The root is only listed: read rights are enough, and no owner to hand over, so that the root's
  // security is never changed.
  ReadKey(true, HKEY_USERS, L"", kView64, nullptr, users);
  const std::wstring& own = scan.system->folders[kFolderProfile];
  for (const std::wstring& user : users.subkeys) {
    // A logged-on second user's values are judged with his own folders.
    const std::wstring profile = ProfileOfUser(user);
    if (profile.empty() || equal_ignoring_case(profile, own)) {
      ScanRunKey(HKEY_USERS, user + L"\\" + key_path, user, kView64, L"RUN", kCategoryRun, scan);
      continue;
    }
    ProfileView view(scan, profile);
    ScanRunKey(HKEY_USERS, user + L"\\" + key_path, user, kView64, L"RUN", kCategoryRun, view.scan);
  }
}
