/*
 * Connects live registry keys with hive files. Saving opens the key and writes it out through a
 * replaceable save call; opening loads a hive file and copies one key's values and subkey names
 * into a HiveKey. Both paths close the HiveKey first, so a hive it still held is released before
 * the new path is stored. A successful open leaves the loaded hive and the key's node in the
 * HiveKey together, since the node only has meaning inside that hive. Paths are narrowed to the
 * system code page for the library, and its names are widened on the way back.
 */
#include "hive/hive_key_win.h"

#include "platform/handles_win.h"
#include "platform/text.h"
#include "platform/process_bits_win.h"

namespace {

// The log is optional: a caller without one (a tool, a test) passes null.
template <typename... Args>
void Log(DebugLog* log, const wchar_t* format, Args... args) {
  if (log != nullptr) log->Write(format, args...);
}

std::string ToCodePage(const std::wstring& text) {
  // WideCharToMultiByte reports a zero source length as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The first call only measures. Because the source length is passed explicitly, no terminator is
  // counted and `size` is exactly the length of the result.
  const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

using RegSaveKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, LPSECURITY_ATTRIBUTES, DWORD);

LONG SystemSaveKey(HKEY key, const wchar_t* file_path, DWORD format) {
  // Imported statically, RegSaveKeyExW would keep the program from starting on Windows 2000.
  static const auto save_ex = reinterpret_cast<RegSaveKeyExFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegSaveKeyExW")));
  if (save_ex) return save_ex(key, file_path, nullptr, format);
  // RegSaveKeyW has no format parameter, so `format` has no effect on this branch.
  return RegSaveKeyW(key, file_path, nullptr);
}

LONG SystemRestoreKey(HKEY key, const wchar_t* file_path, DWORD flags) {
  return RegRestoreKeyW(key, file_path, flags);
}

}  // namespace

HiveRegistryCalls SystemHiveRegistryCalls() { return {&SystemSaveKey, &SystemRestoreKey}; }

HiveFailure SaveKeyToFile(HiveKey& hive_key, HKEY root, const std::wstring& subkey, const std::wstring& file_path,
                          const HiveRegistryCalls& calls) {
  CloseHiveKey(hive_key);
  hive_key.file_path = file_path;
  // The registry save calls refuse to overwrite an existing file. The result is ignored because a
  // missing file is the normal case; a file that could not be removed shows up as a failed save.
  DeleteFileW(file_path.c_str());
  KeyHandle key;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_ALL_ACCESS | ViewFlags(kView64), key.put()) != ERROR_SUCCESS) {
    return HiveFailure::kOpenKey;
  }
  const LONG saved =
      calls.save_key ? calls.save_key(key.get(), file_path.c_str(), kHiveLatestFormat) : ERROR_INVALID_FUNCTION;
  return saved == ERROR_SUCCESS ? HiveFailure::kNone : HiveFailure::kSaveKey;
}

HiveFailure OpenHiveKey(HiveKey& hive_key, const std::wstring& file_path, const std::string& key_path,
                        DebugLog* log) {
  CloseHiveKey(hive_key);
  hive_key.file_path = file_path;
  Log(log, L"[HIVE] Open hive : %s", file_path.c_str());
  HiveMessages messages;
  HiveFailure failure = HiveFailure::kNone;
  std::unique_ptr<Hive> hive = load_hive(ToCodePage(file_path), &messages, &failure);
  if (!hive) {
    // The library's lines are 8-bit text, widened as it widens its names.
    for (const std::string& line : messages.lines) {
      Log(log, L"[HIVE] %s", HiveNameToWide(line, false).c_str());
    }
    return failure;
  }
  hive_key.closed = false;
  // trav_path deals in cell offsets; adding 4 steps over the cell's size field to its record, so
  // cell 0x20 becomes node 0x24.
  const std::uint32_t node = trav_path(*hive, 0, key_path, false) + 4;
  Log(log, L"[HIVE] travPath offset : 0x%x", node);
  hive_key.node = node;

  hive_key.values.clear();
  hive_key.value_count = 0;
  HiveValueInfo info;
  // `position` is the enumeration's cursor and must start at 0. Any result other than 1 ends the
  // loop, keeping the values gathered so far.
  for (std::uint32_t position = 0; ex_next_v(node, *hive, info, position) == 1;) {
    HiveKeyValue value;
    value.name = info.name == "@" ? std::wstring() : HiveNameToWide(info.name, info.wide_name);
    value.type = info.type;
    Log(log, L"[HIVE] Value [%d] %s", value.type, value.name.c_str());
    // Read through the vk just enumerated: a second look-up by name would give a duplicate name the
    // data of its first namesake and would scan the whole list once per value.
    if (std::optional<std::vector<std::uint8_t>> data = read_value_data(*hive, info.offset)) {
      value.data = std::move(*data);
      value.size = static_cast<std::uint32_t>(value.data.size());
      Log(log, L"[HIVE] DATA [%d]", value.size);
    }
    // A value whose data could not be read is still listed, with size 0 and empty data.
    hive_key.values.push_back(std::move(value));
    ++hive_key.value_count;
  }

  hive_key.subkeys.clear();
  HiveSubkey subkey;
  for (std::uint32_t position = 0; ex_next(node, *hive, position, subkey) == 1;) {
    hive_key.subkeys.push_back(HiveNameToWide(subkey.name, subkey.wide_name));
  }
  hive_key.subkey_count = static_cast<std::uint32_t>(hive_key.subkeys.size());
  hive_key.hive = std::move(hive);
  return HiveFailure::kNone;
}

// The lists and `node` are not reset here. OpenHiveKey replaces them only after a successful load,
// so check `closed` before relying on them.
void CloseHiveKey(HiveKey& hive_key) {
  if (hive_key.hive) CloseHive(hive_key.hive);
  hive_key.closed = true;
}

void HiveRootForFile(const std::wstring& file_name, std::wstring& root_label, HKEY& root) {
  struct Rule {
    const wchar_t* part;
    const wchar_t* label;
    HKEY root;
  };
  // Table order decides, not the position in the name: "SAM_SOFTWARE" gives HKLM\Software because
  // SOFTWARE is tried before SAM.
  static const Rule rules[] = {
      {L"SYSTEM", L"HKLM\\System", HKEY_LOCAL_MACHINE},   {L"SOFTWARE", L"HKLM\\Software", HKEY_LOCAL_MACHINE},
      {L"SAM", L"HKLM\\Sam", HKEY_LOCAL_MACHINE},         {L"SECURITY", L"HKLM\\Security", HKEY_LOCAL_MACHINE},
      {L"DEFAULT", L"HKUS\\.Default", HKEY_USERS},        {L"NTUSER", L"HKCU", HKEY_CURRENT_USER},
  };
  const std::wstring name = file_name_of(file_name);
  for (const Rule& rule : rules) {
    if (name.find(rule.part) != std::wstring::npos) {
      root_label = rule.label;
      root = rule.root;
      return;
    }
  }
}
