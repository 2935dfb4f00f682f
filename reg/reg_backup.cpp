/*
 * Turns a registry key that was read earlier into the text of a .reg key block and builds the
 * names of the files that hold saved definitions. FormatRegKeyBlock writes the key line and hands
 * each chosen value to FormatRegValue, which picks the quoted, dword or hex form, whichever still
 * holds the exact bytes. The formatting tests neither names nor completeness: BackupBlockError
 * does that on the same key and value name, so its answer must be known before the text is relied
 * on. Both file name builders end in SafeFileName.
 */
#include "reg/reg_backup.h"

#include <cwchar>

#include "platform/little_endian.h"
#include "platform/text.h"
#include "reg/reg_value_types.h"

namespace {

constexpr std::size_t kBytesPerLine = 26;

// Value names are quoted, so their quotes and backslashes must be escaped to read back the same.
std::wstring QuotedName(const std::wstring& name) {
  if (name.empty()) return L"@";
  std::wstring quoted = L"\"";
  for (wchar_t c : name) {
    if (c == L'\\' || c == L'"') quoted.push_back(L'\\');
    quoted.push_back(c);
  }
  quoted.push_back(L'"');
  return quoted;
}

// A REG_SZ goes in quotes only when the quoted form gives back exactly its bytes: an even size,
// one terminating NUL at the end and none before it, and no line breaks (the editor reads a quoted
// string up to the end of its line).
bool QuotableString(const std::vector<std::uint8_t>& data, std::wstring& text) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  std::size_t chars = data.size() / 2;
  for (std::size_t i = 0; i < chars; ++i) {
    auto c = static_cast<wchar_t>(read_le16(data.data() + 2 * i));
    bool last = i + 1 == chars;
    // The last unit decides, and its NUL is not added to text: 41 00 00 00 gives "A", 00 00 gives
    // an empty text, 41 00 42 00 is refused. After a refusal text may hold a part, so the caller
    // must drop it.
    if (last) return c == L'\0';
    if (c == L'\0' || c == L'\r' || c == L'\n') return false;
    text.push_back(c);
  }
  return false;
}

std::wstring HexPrefix(std::uint32_t type) {
  if (type == kRegBinary) return L"hex:";
  // The longest result, with eight digits of type, takes 14 characters and a NUL. Type 11 gives
  // "hex(b):".
  wchar_t prefix[24];
  std::swprintf(prefix, 24, L"hex(%x):", type);
  return prefix;
}

// 27 bytes give 26 on the first line, ending in ",\", and one on the next; exactly 26 stay on one
// line. Empty data leaves the head alone, which ParseHexBytes reads back as zero bytes.
std::wstring HexLine(const std::wstring& head, const std::vector<std::uint8_t>& data) {
  std::wstring line = head;
  for (std::size_t i = 0; i < data.size(); ++i) {
    wchar_t hex[4];
    std::swprintf(hex, 4, L"%02x", data[i]);
    line += hex;
    if (i + 1 < data.size()) line += L",";
    // No continuation after the last byte: an editor that reads the empty line after it as the
    // rest of the value drops the value on import.
    if ((i + 1) % kBytesPerLine == 0 && i + 1 < data.size()) line += L"\\\r\n";
  }
  return line + L"\r\n";
}

}  // namespace

std::wstring LongRootName(const std::wstring& root_name) {
  if (root_name == L"HKCR") return L"HKEY_CLASSES_ROOT";
  if (root_name == L"HKCU") return L"HKEY_CURRENT_USER";
  if (root_name == L"HKLM") return L"HKEY_LOCAL_MACHINE";
  if (root_name == L"HKUS") return L"HKEY_USERS";
  return L"ERROR";
}

std::wstring FormatRegValue(const RegValue& value) {
  const std::wstring name = QuotedName(value.name);
  if (value.type == kRegSz) {
    std::wstring text;
    if (QuotableString(value.data, text)) {
      std::wstring line = name + L"=\"";
      for (wchar_t c : text) {
        if (c == L'\\' || c == L'"') line.push_back(L'\\');
        line.push_back(c);
      }
      return line + L"\"\r\n";
    }
  }
  // Data of another length goes on to the hex form as hex(4):, because dword: stands for exactly
  // four bytes and would lose the real size.
  if (value.type == kRegDword && value.data.size() == 4) {
    wchar_t line[32];
    std::swprintf(line, 32, L"=dword:%08x\r\n", FirstWord(value.data.data(), value.data.size()));
    return name + line;
  }
  return HexLine(name + L"=" + HexPrefix(value.type), value.data);
}

std::wstring FormatRegKeyBlock(const RegKey& key, const std::wstring& value_name) {
  std::wstring block = L"[" + LongRootName(key.root_name) + L"\\" + key.display_path + L"]\r\n";
  for (const RegValue& value : key.values) {
    // When no value matches, the block is just the key line; BackupBlockError reports that case as
    // kBackupValueMissing.
    if (!value_name.empty() && !equal_ignoring_case(value.name, value_name)) continue;
    block += FormatRegValue(value);
  }
  return block + L"\r\n";
}

std::wstring BackupFileName(const std::wstring& quarantine_folder, const std::wstring& key_signature,
                            const std::wstring& value_name, std::uint32_t counter, const wchar_t* extension) {
  // substr(1) throws on an empty string, hence the test.
  std::wstring signature = key_signature.empty() ? std::wstring() : key_signature.substr(1);
  for (wchar_t& c : signature) {
    if (c == L'\\') c = L'_';
  }
  std::wstring name = value_name;
  for (wchar_t& c : name) {
    if (c == L' ') c = L'_';
  }
  // Cut before the counter is appended, so that long names still differ by counter: "My Long Value
  // Name" becomes "My_Long_Va".
  if (name.size() > 10) name.resize(10);
  // The folder stays outside SafeFileName, which would turn its backslashes into dashes.
  return quarantine_folder + L"\\" +
         SafeFileName(signature + L"_" + name + std::to_wstring(counter) + L"." + extension);
}

std::wstring SafeFileName(const std::wstring& name) {
  std::wstring safe = name;
  for (wchar_t& c : safe) {
    if (c < 32 || (c < 128 && std::wcschr(L"\\/:*?\"<>|", c) != nullptr)) c = L'-';
  }
  for (std::size_t end = safe.size(); end > 0 && (safe[end - 1] == L'.' || safe[end - 1] == L' '); --end) {
    safe[end - 1] = L'_';
  }
  // Everything from the first dot on is ignored, so "CON.tar.reg" is caught as "con".
  std::wstring stem = to_lower(safe.substr(0, safe.find(L'.')));
  static const wchar_t* const kDevices[] = {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"};
  bool reserved = false;
  for (const wchar_t* device : kDevices) reserved = reserved || stem == device;
  // The length test makes stem[3] valid and lets "com10" through.
  if (stem.size() == 4 && (stem.starts_with(L"com") || stem.starts_with(L"lpt")) && stem[3] >= L'1' &&
      stem[3] <= L'9') {
    reserved = true;
  }
  if (reserved) safe.insert(safe.begin(), L'_');
  return safe;
}

std::wstring SavedTaskFileName(const std::wstring& task_name, std::uint32_t counter, const wchar_t* extension) {
  // Only the task name is cut, so the counter and extension survive.
  std::wstring name = task_name.substr(0, 100);
  if (counter > 0) name += L"(" + std::to_wstring(counter) + L")";
  return SafeFileName(L"Task_" + name + L"." + extension);
}

bool RegFileCanCarryName(const std::wstring& name) {
  // The explicit length 3 keeps the leading NUL in the set; without it the literal would end there
  // and every name would pass.
  return name.find_first_of(std::wstring(L"\0\r\n", 3)) == std::wstring::npos;
}

std::uint32_t BackupBlockError(const RegKey& key, const std::wstring& value_name) {
  if (!value_name.empty()) {
    if (!RegFileCanCarryName(value_name)) return kBackupNameNotCarried;
    for (const RegValue& value : key.values) {
      if (equal_ignoring_case(value.name, value_name)) return 0;
    }
    return kBackupValueMissing;
  }
  for (const RegValue& value : key.values) {
    if (!RegFileCanCarryName(value.name)) return kBackupNameNotCarried;
  }
  for (const std::wstring& subkey : key.subkeys) {
    if (!RegFileCanCarryName(subkey)) return kBackupNameNotCarried;
  }
  // Tested only for a whole key: a named value that was found is enough by itself.
  if (key.values.size() != key.value_count || key.subkeys.size() != key.subkey_count) return kBackupIncomplete;
  return 0;
}

std::wstring ReplacementText(const std::vector<std::uint8_t>& data, std::uint32_t type) {
  if (type == kRegSz || type == kRegExpandSz || type == kRegMultiSz) {
    std::wstring text;
    // A leftover odd byte is ignored: five bytes are read as two units.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      auto c = static_cast<wchar_t>(read_le16(data.data() + i));
      if (c == L'\0') break;
      text.push_back(c);
    }
    return text;
  }
  if (type == kRegDword && data.size() >= 4) return std::to_wstring(FirstWord(data.data(), data.size()));
  return {};
}
