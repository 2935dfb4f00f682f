/*
 * Finds proxy settings of Internet Explorer and Firefox and unexpected DNS servers, and records
 * each finding as a registry entry. Scan and Delete mode only list; the fix mode that belongs to
 * the setting changes it. The registry checks get a copy of the context whose delete flag is set
 * only in that mode, while Firefox profiles, being files, are edited directly with a backup and a
 * manifest record. In Delete mode a listed finding has its status replaced by a pointer to the
 * right fix mode.
 */
#include "reg/proxy_dns_scan_win.h"

#include <string>
#include <vector>

#include "db/signature_lookups.h"
#include "detect/path_rules.h"
#include "platform/debug_log.h"
#include "platform/file_backup_win.h"
#include "platform/folder_listing.h"
#include "platform/string_ids.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "platform/text_file_win.h"
#include "reg/firefox_prefs.h"
#include "reg/flagged_entry_win.h"
#include "reg/reg_backup.h"
#include "reg/reg_access_win.h"
#include "reg/reg_key.h"
#include "reg/value_checks_win.h"
#include "report/registry_category.h"
#include "report/report_format.h"
#include "report/run_manifest_win.h"
#include "report/scan_objects.h"

namespace {

const wchar_t* kInternetSettings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The context the removals see: only the fix mode of these settings changes them; Scan and
// Delete mode list them.
ScanContext RemovalContext(const ScanContext& scan, bool remove_now) {
  // The copy shares the object store through its pointer, so entries recorded with it are visible
  // through `scan` too.
  ScanContext removal = scan;
  removal.delete_mode = remove_now;
  return removal;
}

// In Delete mode a finding that only its fix mode may remove says so, in the store and its row.
void PointToFixMode(const ScanContext& scan, std::uint32_t found, std::uint32_t text_id, SinkList list) {
  // Must run right after the check that made the finding, since it rewrites whichever entry is
  // last.
  if (found == 0 || !scan.delete_mode || scan.objects->registry_entries.empty()) return;
  const std::wstring text = ScanText(scan, text_id);
  scan.objects->registry_entries.back().status = text;
  SinkLastRowStatus(scan, list, text);
}

// Widens byte by byte without decoding: the UTF-8 pair C3 A9 becomes two characters, not one. The
// unsigned loop variable keeps bytes above 7F from being sign-extended.
std::wstring Wide(const std::string& bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  for (unsigned char c : bytes) text.push_back(static_cast<wchar_t>(c));
  return text;
}

// Rewrites prefs.js without the proxy lines, after a copy of the original went into the quarantine
// folder: a failed copy leaves the file as it is.
bool RemoveFirefoxProxy(const std::wstring& prefs, const std::wstring& profile_name, const std::string& bytes,
                        const std::vector<std::string>& lines,
                        const FirefoxProxy& proxy, ScanContext& scan) {
  // The order is backup, manifest record, write. A failure in either of the first two returns
  // before prefs.js is touched.
  DebugLog& log = *scan.log;
  std::wstring copy;
  // The copy holds the very bytes the new content is made from: a file changed since is no backup.
  std::uint32_t copied =
      WriteToFreeName(bytes, scan.system->quarantine_folder, SafeFileName(L"prefs_" + profile_name), L".js", copy);
  if (copied != 0) {
    log.Write(L"[Proxy FF] Copy ERROR : 0x%x", copied);
    return false;
  }
  log.Write(L"[Proxy FF] Copy : %s", copy.c_str());
  const std::string content = PrefsWithoutProxy(lines, proxy);
  ManifestItem item;
  item.kind = ManifestKind::kPrefs;
  item.backup = copy;
  item.original = prefs;
  // The content facts describe the new bytes and the backup facts the old ones; swapping them
  // would make the record describe the wrong file.
  SetContentFacts(item, content);
  SetBackupFacts(item, bytes);
  std::uint32_t seq = 0;
  // Recorded before the write, so a change cannot reach the disk without a record; `seq` ties the
  // outcome below to this item.
  if (const std::uint32_t listed = RecordChange(scan.manifest, item, seq); listed != 0) {
    log.Write(L"[Proxy FF] Manifest ERROR : 0x%x", listed);
    return false;
  }
  std::uint32_t written = ReplaceFileBytes(prefs, content);
  RecordOutcome(scan.manifest, seq, written);
  if (written != 0) log.Write(L"[Proxy FF] Write ERROR : 0x%x", written);
  return written == 0;
}

// Handles one profile folder; a profile whose prefs.js cannot be read is skipped without an entry.
void CheckFirefoxProfile(const std::wstring& profiles, const std::wstring& name, bool remove_now, ScanContext& scan) {
  DebugLog& log = *scan.log;
  const std::wstring folder = profiles + L"\\" + name;
  log.Write(L"[Proxy FF] Profile %s", folder.c_str());
  const std::wstring prefs = folder + L"\\prefs.js";
  std::string bytes;
  if (!ReadWholeFile(prefs, bytes)) return;
  const std::vector<std::string> lines = PrefsLines(bytes);
  if (log.enabled) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      log.Write(L"[Proxy FF] [%d/%d] %s", static_cast<int>(i + 1), static_cast<int>(lines.size()),
                OneLineText(Wide(lines[i])).c_str());
    }
  }
  const FirefoxProxy proxy = FindFirefoxProxy(lines);
  if (proxy.address_line) log.Write(L"[Proxy FF] Url : %s", OneLineText(Wide(proxy.address)).c_str());
  if (proxy.port_line) log.Write(L"[Proxy FF] Port : %s", OneLineText(Wide(proxy.port)).c_str());
  if (proxy.type_line) log.Write(L"[Proxy FF] Activated : %b", static_cast<int>(proxy.active));
  // Address and port lines alone are no finding: a proxy that is not switched on is logged and
  // left.
  if (!proxy.active) return;

  RegistryEntry entry;
  entry.tag = L"PROXY FF";
  entry.category = kCategoryProxyFirefox;
  entry.key_path = folder;
  // The entry has no registry value behind it, so its fields are borrowed: the folder as key path,
  // the port as value name, the address as value text.
  entry.value_name = Wide(proxy.port);
  entry.value_text = Wide(proxy.address);
  if (remove_now) {
    log.Write(L"[Proxy FF] Removing");
    bool removed = RemoveFirefoxProxy(prefs, name, bytes, lines, proxy, scan);
    entry.removal_result = removed ? 0 : 1;
    entry.status = removed ? ScanText(scan, kTextDeleted) : std::wstring(L"ERROR");
  } else {
    entry.status = ScanText(scan, scan.delete_mode ? kTextUseProxyFix : kTextFound);
  }
  scan.objects->registry_entries.push_back(entry);
  SinkRegistryEntry(scan, RegistryListChoice::kProxy);
}

// Checks the "NameServer" values of one key, either the Tcpip parameters key or a single
// interface. An unreadable key just ends this call, so the caller goes on with the next one.
void CheckNameServers(const std::wstring& key_path, bool remove_now, ScanContext& scan) {
  DebugLog& log = *scan.log;
  RegKey key;
  if (!ReadScannedKey(HKEY_LOCAL_MACHINE, key_path, kView64, L"DNS", scan, key)) return;
  log.Write(L"[DNS] [Values : %d]", static_cast<int>(key.values.size()));
  const RegistryEntry prepared = PrepareEntry(HKEY_LOCAL_MACHINE, key.root_name, key_path, kView64, L"DNS", kCategoryDns);
  ScanContext removal = RemovalContext(scan, remove_now);
  for (std::size_t index = 0; index < key.values.size(); ++index) {
    if (!equal_ignoring_case(key.values[index].name, L"NameServer")) continue;
    log.Write(L"[DNS] %s", key.values[index].name.c_str());
    // Each match starts from a fresh copy, so nothing filled in for one value carries over to
    // another.
    RegistryEntry entry = prepared;
    FillEntryFromKey(key, entry, index, false);
    // An empty or blank value sets no server, so it is no finding, just like a white-listed one.
    if (trim_blanks(entry.value_text).empty() || dns_whitelisted(*scan.db, entry.value_text)) continue;
    // Emptied, not deleted: Windows then asks the network's own resolver again.
    RunFlaggedEntryFlow(entry, FlaggedAction::kReplace, {}, removal);
    // The 1 stands for "found": the test above has already skipped values that are not findings.
    if (!remove_now) PointToFixMode(scan, 1, kTextUseDnsFix, SinkList::kDns);
  }
}

}  // namespace

// Makes two separate checks on the same key, the server and the enabling switch, so one root can
// yield two findings.
void CheckIeProxy(HKEY root, ScanContext& scan) {
  const bool remove_now = scan.mode == kModeProxyFix;
  ScanContext removal = RemovalContext(scan, remove_now);
  ValueRow row{L"PROXY IE", kCategoryProxyIe, root, kInternetSettings, kView64, L"ProxyServer"};
  // A proxy server set at all is the finding: the fix deletes it.
  std::uint32_t found = CheckValueAbsent(row, removal);
  // Has to come before the second check, which may add an entry of its own and so change which one
  // is last.
  if (!remove_now) PointToFixMode(scan, found, kTextUseProxyFix, SinkList::kProxy);
  // The row is reused: root, key, view and category stay, only the value name changes.
  row.value_name = L"ProxyEnable";
  found = CheckDwordValue(row, 1, 0, removal);
  if (!remove_now) PointToFixMode(scan, found, kTextUseProxyFix, SinkList::kProxy);
}

void CheckFirefoxProxy(ScanContext& scan) {
  const bool remove_now = scan.mode == kModeProxyFix;
  const std::wstring profiles = scan.system->folders[kFolderAppData] + L"\\Mozilla\\Firefox\\Profiles";
  scan.log->Write(L"[Proxy FF] [Del : %b] Profile path : %s", static_cast<int>(remove_now), profiles.c_str());
  std::vector<std::wstring> names;
  // With an empty application data folder the path would start at "\Mozilla", on the root of the
  // current drive, so nothing is listed then.
  if (scan.system->folders[kFolderAppData].empty() || !ListFolderNames(profiles, L"", L"", true, names)) return;
  for (const std::wstring& name : names) CheckFirefoxProfile(profiles, name, remove_now, scan);
}

// Servers can be set for the whole machine or per interface, so the parameters key is checked
// first and then each subkey of "Interfaces". If that key cannot be read, the findings of the
// first check still stand.
void ScanDnsServers(const std::wstring& parameters_path, ScanContext& scan) {
  const bool remove_now = scan.mode == kModeDnsFix;
  CheckNameServers(parameters_path, remove_now, scan);
  RegKey interfaces;
  const std::wstring interfaces_path = parameters_path + L"\\Interfaces";
  if (!ReadScannedKey(HKEY_LOCAL_MACHINE, interfaces_path, kView64, L"DNS", scan, interfaces)) return;
  for (const std::wstring& name : interfaces.subkeys) CheckNameServers(interfaces_path + L"\\" + name, remove_now, scan);
}
