#include "reg/autorun_scan_win.h"

#include <vector>

#include "detect/classify.h"
#include "detect/classify_win.h"
#include "detect/path_rules_win.h"
#include "platform/debug_log.h"
#include "reg/flagged_entry_win.h"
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
  for (std::size_t index = 0; index < key.values.size(); ++index) {
    log.Write(L"[%s] %s", tag.c_str(), key.values[index].name.c_str());
    RegistryEntry entry = prepared;
    FillEntryFromKey(key, entry, index, false);
    std::vector<FileRecord> files = CommandFiles(scan, entry.value_text);
    if (classify_entry(classify, entry, files)) RunFlaggedEntryFlow(entry, FlaggedAction::kRemove, files, scan);
  }
}

void ScanRunKeyAllUsers(const std::wstring& key_path, ScanContext& scan) {
  RegKey users;
  users.log = scan.log;
  // The root is only listed: read rights are enough, and no owner to hand over, so that the root's
  // security is never changed.
  ReadKey(true, HKEY_USERS, L"", kView64, nullptr, users);
  for (const std::wstring& user : users.subkeys) {
    ScanRunKey(HKEY_USERS, user + L"\\" + key_path, user, kView64, L"RUN", kCategoryRun, scan);
  }
}
