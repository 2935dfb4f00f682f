#include "files/hosts_file_win.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "detect/path_rules_win.h"
#include "files/file_probes_win.h"
#include "files/hosts_text.h"
#include "platform/debug_log.h"
#include "platform/file_backup_win.h"
#include "platform/handles_win.h"
#include "platform/privileges_win.h"
#include "platform/system_info.h"
#include "platform/system_info_win.h"
#include "platform/text.h"
#include "platform/text_file_win.h"
#include "platform/process_bits_win.h"
#include "report/run_manifest_win.h"
#include "report/scan_objects.h"

namespace {

// Registry strings longer than this are no folder anyone uses; reading stops there.
constexpr DWORD kMaxValueSize = 64 * 1024;

// A 32-bit process on 64-bit Windows sees SysWOW64 where it names system32. The HOSTS file Windows
// reads is the one in the real system32, so its reads and writes turn the redirection off for the
// thread while they run. advapi32 loads ntmarta.dll for the security calls; it is loaded before,
// because with the redirection off the 64-bit library would be found.
class RedirectionOff {
 public:
  RedirectionOff() : marta_(LoadLibraryW(L"ntmarta.dll")) { off_ = DisableFsRedirection(saved_); }
  ~RedirectionOff() {
    if (off_) RevertFsRedirection(saved_);
    if (marta_ != nullptr) FreeLibrary(marta_);
  }
  RedirectionOff(const RedirectionOff&) = delete;
  RedirectionOff& operator=(const RedirectionOff&) = delete;

 private:
  HMODULE marta_;
  void* saved_ = nullptr;
  bool off_ = false;
};

std::wstring ExpectedFolder(const ScanContext& scan) { return scan.system->folders[kFolderSystem] + L"\\drivers\\etc"; }

// The value's text up to its first zero, with its type; false when it is missing, unreadable or
// not a string.
bool ReadHostsValue(std::wstring& text, DWORD& type) {
  KeyHandle key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTcpipParametersKey, 0, KEY_QUERY_VALUE | ViewFlags(kView64), key.put()) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD size = 0;
  DWORD found_type = REG_NONE;
  if (RegQueryValueExW(key.get(), kHostsPathValue, nullptr, &found_type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (found_type != REG_SZ && found_type != REG_EXPAND_SZ) {
    type = found_type;
    return false;
  }
  if (size > kMaxValueSize) return false;
  // One spare character: the stored data need not end with a zero.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = size;
  if (RegQueryValueExW(key.get(), kHostsPathValue, nullptr, &found_type, reinterpret_cast<BYTE*>(buffer.data()),
                       &got) != ERROR_SUCCESS) {
    return false;
  }
  if (found_type != REG_SZ && found_type != REG_EXPAND_SZ) return false;
  const std::size_t chars = std::min<std::size_t>(got / sizeof(wchar_t), buffer.size() - 1);
  std::wstring read(buffer.data(), chars);
  text = read.substr(0, read.find(L'\0'));
  type = found_type;
  return true;
}

std::wstring WithoutTrailingBackslash(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

bool IsMissing(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

std::wstring ExpectedHostsFile(const ScanContext& scan) { return ExpectedFolder(scan) + L"\\hosts"; }

HostsCheck CheckHosts(ScanContext& scan) {
  DebugLog& log = *scan.log;
  ScanObjects& objects = *scan.objects;
  HostsCheck check;
  // Without the system folder there is nothing to compare with: the value would look wrong and a
  // reset would write it and the file somewhere else.
  if (scan.system->folders[kFolderSystem].empty()) {
    log.Write(L"Hosts : system folder unknown, not checked");
    return check;
  }
  check.expected_folder = ExpectedFolder(scan);
  DWORD type = REG_EXPAND_SZ;
  if (!ReadHostsValue(check.value_text, type) || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    check.value_text.clear();
    type = REG_EXPAND_SZ;
  }
  check.value_type = type;
  std::wstring folder = check.value_text;
  normalize_path(*scan.system, folder);
  check.registry_folder = WithoutTrailingBackslash(folder);
  log.Write(L"Registry Hosts path : %s", check.registry_folder.c_str());
  check.path_corrupted = !equal_ignoring_case(check.registry_folder, check.expected_folder);
  if (check.path_corrupted) log.Write(L"Registry Hosts path corrupted! Should be : %s", check.expected_folder.c_str());

  const std::wstring expected_file = ExpectedHostsFile(scan);
  objects.hosts_path = check.registry_folder + L"\\hosts";
  log.Write(L"Reading Hosts file : %s", expected_file.c_str());
  std::string bytes;
  bool read = false;
  {
    RedirectionOff redirection;
    read = !check.registry_folder.empty() && ReadWholeFile(objects.hosts_path, bytes);
    if (!read) {
      objects.hosts_path = expected_file;
      read = ReadWholeFile(expected_file, bytes);
    }
  }
  if (!read) log.Write(L"Hosts file unreadable : %s", objects.hosts_path.c_str());
  objects.hosts_text = HostsShownText(SplitTextLines(bytes));
  return check;
}

std::wstring HostsFileText(const ScanContext& scan) { return scan.objects->hosts_text; }

std::wstring ResetHostsFile(ScanContext& scan) {
  DebugLog& log = *scan.log;
  ScanObjects& objects = *scan.objects;
  objects.hosts_backup_path.clear();
  if (scan.system->folders[kFolderSystem].empty()) {
    log.Write(L"Hosts : system folder unknown, not written");
    return std::wstring();
  }
  const std::wstring path = ExpectedHostsFile(scan);
  log.Write(L"Writing Hosts : %s", path.c_str());
  RedirectionOff redirection;

  bool security_reset = false;
  auto reset_security = [&] {
    PSID owner = scan.owner != nullptr ? scan.owner->sid() : nullptr;
    log.Write(L"Set file ACL with ptu : 0x%x", static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(owner)));
    // A missing file has no security to reset; any other failure shows in the write.
    if (!ResetFileSecurity(path, owner)) log.Write(L"Set file ACL failed");
    security_reset = true;
  };
  // The copy comes before any change, so that a reset that cannot save the file leaves it as it
  // was; only a file that refuses to be read (malware denies it) is taken over first.
  std::string original;
  std::uint32_t error = 0;
  if (!IsMissing(path)) {
    if (!ReadWholeFile(path, original)) {
      reset_security();
      if (!ReadWholeFile(path, original)) {
        // Without the old bytes there is neither a backup nor the comments to keep.
        log.Write(L"Hosts file unreadable, not written");
        return {};
      }
    }
    std::wstring backup;
    error = WriteToFreeName(original, scan.system->quarantine_folder, L"hosts_backup", L".txt", backup);
    if (error != 0) {
      log.Write(L"Hosts backup failed, not written : %d", error);
      return {};
    }
    log.Write(L"Hosts backup : %s", backup.c_str());
    objects.hosts_backup_path = backup;
  }
  if (!security_reset) reset_security();
  log.Write(L"Set file attributes FILE_ATTRIBUTE_NORMAL");
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);

  log.Write(L"Writing file...");
  const std::string content = WithCrLf(HostsResetContent(original));
  // Listed with what is written, so that undoing it can tell whether the file changed since.
  std::uint32_t seq = 0;
  if (!objects.hosts_backup_path.empty()) {
    ManifestItem item;
    item.kind = ManifestKind::kHosts;
    item.backup = objects.hosts_backup_path;
    item.original = path;
    SetContentFacts(item, content);
    SetBackupFacts(item, original);
    error = RecordChange(scan.manifest, item, seq);
  }
  // A change undo could not know of is not made.
  if (error == 0) error = ReplaceFileBytes(path, content);
  RecordOutcome(scan.manifest, seq, error);
  if (error != 0) {
    log.Write(L"Writing Hosts failed : %d", error);
    return {};
  }
  // The report names the file now in use, whichever one the check read.
  objects.hosts_path = path;
  const std::string_view line = kHostsDefaultLine;
  return std::wstring(line.begin(), line.end());
}
