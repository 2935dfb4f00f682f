#include "reg/hosts_path_repair_win.h"

#include <cstdint>
#include <vector>

#include "platform/debug_log.h"
#include "platform/string_ids.h"
#include "reg/flagged_entry_win.h"
#include "reg/reg_key.h"
#include "reg/reg_removal_win.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"

namespace {

// The folder as stored string data: UTF-16 with its terminating zero.
std::vector<std::uint8_t> StringData(const std::wstring& text) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(text.c_str());
  return std::vector<std::uint8_t>(first, first + (text.size() + 1) * sizeof(wchar_t));
}

}  // namespace

void RecordHostsDatabasePath(const HostsCheck& check, ScanContext& scan) {
  if (!check.path_corrupted) return;
  RegistryEntry entry = PrepareEntry(HKEY_LOCAL_MACHINE, L"HKLM", kTcpipParametersKey, kView64, L"HOSTS",
                                     kCategoryHostsPath);
  entry.reason_text = L"HOSTS";
  entry.value_name = kHostsPathValue;
  entry.value_text = check.value_text;
  entry.value_type = check.value_type;
  entry.replacement = StringData(check.expected_folder);
  if (scan.mode == kModeHostsFix) {
    ReplaceValue(entry, scan);
  } else {
    // Only the HOSTS reset changes the value: it rewrites the file the value then leads to as well.
    entry.removal_result = 1;
    entry.status = ScanText(scan, scan.delete_mode ? kTextUseHostsFix : kTextFound);
    scan.log->Write(L"[Reg] HOSTS path : %s -> %s", entry.value_text.c_str(), entry.status.c_str());
    scan.objects->registry_entries.push_back(entry);
  }
  SinkRegistryEntry(scan, RegistryListChoice::kRegistry);
}
