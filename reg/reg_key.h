#pragma once
// Registry keys and values as the scanners and the repair code see them: a key read into memory in
// one pass, the text of a value, and the two derived forms of a key path the result records carry.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/debug_log.h"
#include "platform/process_bits.h"
#include "report/scan_objects.h"

constexpr std::int32_t kErrorBadKey = 1010;

struct RegValue {
  std::wstring name;  // empty for the default value
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;  // empty when the size is 0
  std::wstring text;               // ValueText of the data
};

struct ServiceInfo {
  std::wstring name;
  std::int32_t error_control = -1;
  std::wstring group;
  std::int32_t start = -1;
  std::int32_t tag = -1;
  std::int32_t type = -1;
  std::wstring image_path;
  std::wstring description;
  std::wstring display_name;
};

struct RegKey {
  std::uintptr_t root = 0;  // a predefined root handle value; the key's own handle lives only
                            // inside the operation that opened it, never in the record
  std::uint32_t view = kViewDefault;
  std::int32_t open_status = 1;
  std::int32_t query_status = 1;
  std::int32_t read_status = 1;  // 0 when every subkey name and value was read; else the first error
  std::wstring root_name;
  std::wstring path;
  std::wstring display_path;
  std::uint32_t subkey_count = 0;
  std::uint32_t value_count = 0;
  const void* owner = nullptr;  // the process user's SID; null when ownership cannot be taken
  std::vector<std::uint8_t> saved_security;  // owner and access list saved while the key was unlocked
  bool security_changed = false;
  std::vector<std::wstring> subkeys;
  std::vector<RegValue> values;
  DebugLog* log = nullptr;  // where the read's lines go; none when null
};

// The little-endian 32-bit word at the start of value data; 0xFFFFFFFF when there are fewer than
// four bytes.
std::uint32_t FirstWord(const std::uint8_t* data, std::size_t size);

// The text of value data: strings up to their first NUL (at most 16383 characters when there is
// none), a DWORD as signed decimal ("-1" for all bits set), anything else empty.
std::wstring ValueText(const std::uint8_t* data, std::uint32_t size, std::uint32_t type);

// The path with "\Wow6432Node" after its first "software" component when the view is the 32-bit
// one. Example: (SOFTWARE\Microsoft\X, 0x200) -> SOFTWARE\Wow6432Node\Microsoft\X.
std::wstring DisplayPath(const std::wstring& path, std::uint32_t view);

// A short signature of a key path. Examples: SYSTEM\ControlSet001\Services\Tcpip\Parameters ->
// \ControlSet001\Services\Tcpip\Parameters; Software\...\CurrentVersion\Run -> \Run.
std::wstring KeySignature(const std::wstring& path, std::uint32_t view);

// The service facts among a service key's values (names compared case-insensitively).
ServiceInfo ReadServiceInfo(const std::wstring& name, const RegKey& key);

// Copies subkey or value `index` of a read key into a result record (a key entry has type -1).
void FillEntryFromKey(const RegKey& key, RegistryEntry& entry, std::size_t index, bool is_subkey);
