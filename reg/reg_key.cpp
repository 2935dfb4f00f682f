/*
 * Turns registry data already in memory into the text, paths and records the scanners use; nothing
 * here opens a key. ReadServiceInfo and FillEntryFromKey copy from a filled RegKey, so
 * RegValue::text must be set before either runs. DisplayPath and KeySignature work on the path
 * string alone.
 */
#include "reg/reg_key.h"

#include "platform/little_endian.h"
#include "platform/text.h"
#include "reg/reg_value_types.h"

namespace {

constexpr std::size_t kMaxValueTextChars = 16383;

}  // namespace

std::uint32_t FirstWord(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 4) return 0xFFFFFFFFu;
  return read_le32(data);
}

std::wstring ValueText(const std::uint8_t* data, std::uint32_t size, std::uint32_t type) {
  if (size == 0 || data == nullptr || type == kRegNone) return {};
  if (type == kRegSz || type == kRegExpandSz) {
    // The division drops an odd last byte, so 5 bytes give 2 characters and each read stays inside
    // the data.
    std::size_t chars = size / 2;
    std::wstring text;
    for (std::size_t i = 0; i < chars && i < kMaxValueTextChars; ++i) {
      // Little-endian UTF-16 as the registry stores it, whatever wchar_t is here.
      auto c = static_cast<wchar_t>(read_le16(data + 2 * i));
      if (c == L'\0') break;
      text.push_back(c);
    }
    return text;
  }
  if (type == kRegDword) {
    // Without this test a short DWORD would show as "-1", since FirstWord answers 0xFFFFFFFF for
    // fewer than four bytes.
    if (size < 4) return {};
    return std::to_wstring(static_cast<std::int32_t>(FirstWord(data, size)));
  }
  return {};
}

std::wstring DisplayPath(const std::wstring& path, std::uint32_t view) {
  if (view != kView32) return path;
  std::size_t at = to_lower(path).find(L"software\\");
  if (at == std::wstring::npos) return path;
  std::wstring display = path;
  // Position at + 8 is the backslash after "software", so the inserted text brings its own leading
  // backslash and the old one follows it.
  display.insert(at + 8, L"\\Wow6432Node");
  return display;
}

std::wstring KeySignature(const std::wstring& path, std::uint32_t view) {
  std::size_t last = path.rfind(L'\\');
  if (last == std::wstring::npos) return path;
  std::wstring signature;
  std::size_t at = path.find(L"\\ControlSet00");
  // Fourteen characters are the 13 searched for plus the one after them, as in \ControlSet001.
  if (at != std::wstring::npos) signature += path.substr(at, 14);
  if (view == kView32) signature += L"\\Wow6432Node";
  at = path.find(L"\\Policies\\Explorer\\");
  if (at != std::wstring::npos) signature += path.substr(at, 19);
  at = path.find(L"\\Services\\");
  if (at != std::wstring::npos) {
    signature += L"\\Services";
    // When the backslash after "\Services" is also the last one, the service name is the final
    // component and is appended below; adding it here would double it. For
    // SYSTEM\ControlSet001\Services\Tcpip\Parameters at is 20 and next 35, so six characters from
    // 29 add \Tcpip.
    if (last != at + 9) {
      std::size_t next = path.find(L'\\', at + 10);
      if (next != std::wstring::npos) signature += path.substr(at + 9, next - (at + 9));
    }
  }
  if (path.find(L"\\Interfaces\\") != std::wstring::npos) signature += L"\\Interfaces";
  signature += path.substr(last);
  return signature;
}

ServiceInfo ReadServiceInfo(const std::wstring& name, const RegKey& key) {
  ServiceInfo info;
  info.name = name;
  for (const RegValue& value : key.values) {
    // Empty data leaves the field at its default; for numbers that is -1, which word() also gives
    // for one to three bytes.
    if (value.data.empty()) continue;
    auto word = [&value] { return static_cast<std::int32_t>(FirstWord(value.data.data(), value.data.size())); };
    if (equal_ignoring_case(value.name, L"Group")) info.group = value.text;
    else if (equal_ignoring_case(value.name, L"ErrorControl")) info.error_control = word();
    else if (equal_ignoring_case(value.name, L"Start")) info.start = word();
    else if (equal_ignoring_case(value.name, L"Tag")) info.tag = word();
    else if (equal_ignoring_case(value.name, L"Type")) info.type = word();
    else if (equal_ignoring_case(value.name, L"ImagePath")) info.image_path = value.text;
    else if (equal_ignoring_case(value.name, L"Description")) info.description = value.text;
    else if (equal_ignoring_case(value.name, L"DisplayName")) info.display_name = value.text;
  }
  return info;
}

void FillEntryFromKey(const RegKey& key, RegistryEntry& entry, std::size_t index, bool is_subkey) {
  if (is_subkey) {
    if (index >= key.subkeys.size()) return;
    entry.value_name = key.subkeys[index];
    entry.value_text.clear();
    entry.value_type = 0xFFFFFFFFu;
    return;
  }
  if (index >= key.values.size()) return;
  entry.value_name = key.values[index].name;
  entry.value_text = key.values[index].text;
  entry.value_type = key.values[index].type;
}
