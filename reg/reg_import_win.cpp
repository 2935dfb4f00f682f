/*
 * Reads and writes registry values as raw bytes and puts the parsed keys of a backup back under a
 * live key. Both import functions run through Import, which first checks each key and value and
 * maps the paths with LiveKeyPath, and only then begins to write. Keys are opened or created
 * through CreateKey and values written through SetRaw, which WriteRawValue also uses for a single
 * value. Errors come back as Windows error codes, with 0 for success.
 */
#include "reg/reg_import_win.h"

#include "platform/handles_win.h"
#include "platform/process_bits_win.h"

std::uint32_t ReadRawValue(HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& name,
                           std::uint32_t& type, std::vector<std::uint8_t>& data) {
  KeyHandle key;
  LONG opened = RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | ViewFlags(view), key.put());
  if (opened != ERROR_SUCCESS) return static_cast<std::uint32_t>(opened);
  // The size can grow between the two calls: asked again until it fits.
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD value_type = 0;
    DWORD size = 0;
    LONG queried = RegQueryValueExW(key.get(), name.c_str(), nullptr, &value_type, nullptr, &size);
    if (queried != ERROR_SUCCESS) return static_cast<std::uint32_t>(queried);
    std::vector<std::uint8_t> bytes(size);
    queried = RegQueryValueExW(key.get(), name.c_str(), nullptr, &value_type, bytes.empty() ? nullptr : bytes.data(),
                               &size);
    if (queried == ERROR_MORE_DATA) continue;
    if (queried != ERROR_SUCCESS) return static_cast<std::uint32_t>(queried);
    // The value may have shrunk since its size was asked, so the buffer is cut to the size the
    // second call reports.
    bytes.resize(size);
    // The outputs are set only on success; after an error the caller's type and data are as
    // before.
    type = value_type;
    data = std::move(bytes);
    return 0;
  }
  return ERROR_MORE_DATA;
}

// Every failure to open gives false, a refused access as well as a missing key.
bool RegKeyExists(HKEY root, const std::wstring& path, std::uint32_t view) {
  KeyHandle key;
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | ViewFlags(view), key.put()) == ERROR_SUCCESS;
}

namespace {

// Opens the key when it is already there. The query right is needed by Import, which looks for
// present values through the same handle.
std::uint32_t CreateKey(HKEY root, const std::wstring& path, std::uint32_t view, KeyHandle& key) {
  return static_cast<std::uint32_t>(RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                    KEY_SET_VALUE | KEY_QUERY_VALUE | ViewFlags(view), nullptr, key.put(),
                                                    nullptr));
}

std::uint32_t SetRaw(HKEY key, const RegFileValue& value) {
  return static_cast<std::uint32_t>(RegSetValueExW(key, value.name.c_str(), 0, value.type,
                                                   value.data.empty() ? nullptr : value.data.data(),
                                                   static_cast<DWORD>(value.data.size())));
}

}  // namespace

std::uint32_t WriteRawValue(HKEY root, const std::wstring& path, std::uint32_t view, const RegFileValue& value) {
  // A value to delete has no type or data to write. Refusing it before CreateKey keeps the call
  // from leaving a new key behind.
  if (value.remove) return ERROR_INVALID_DATA;
  KeyHandle key;
  if (std::uint32_t created = CreateKey(root, path, view, key); created != 0) return created;
  return SetRaw(key.get(), value);
}

namespace {

std::uint32_t Import(HKEY root, const std::wstring& live_key, std::uint32_t view, const std::wstring& file_key,
                     const std::vector<RegFileKey>& keys, bool only_missing, std::uint32_t& added) {
  // Filled in the order of keys, so live_paths[i] belongs to keys[i]. This pass ends before the
  // first write, so a bad last line still leaves the registry untouched.
  std::vector<std::wstring> live_paths;
  for (const RegFileKey& key : keys) {
    std::wstring live;
    if (key.remove || !LiveKeyPath(file_key, live_key, key.path, live)) return ERROR_INVALID_DATA;
    for (const RegFileValue& value : key.values) {
      if (value.remove) return ERROR_INVALID_DATA;
    }
    live_paths.push_back(live);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Has to be asked before CreateKey, after which the key exists in either case.
    const bool existed = RegKeyExists(root, live_paths[i], view);
    KeyHandle key;
    if (std::uint32_t created = CreateKey(root, live_paths[i], view, key); created != 0) return created;
    if (!existed) ++added;
    for (const RegFileValue& value : keys[i].values) {
      if (only_missing) {
        DWORD size = 0;
        const LONG present = RegQueryValueExW(key.get(), value.name.c_str(), nullptr, nullptr, nullptr, &size);
        // Only a clear "not found" lets the value be written; any other result, an error included,
        // leaves it alone.
        if (present != ERROR_FILE_NOT_FOUND) continue;
      }
      // What was written before a failure stays; nothing is rolled back.
      if (std::uint32_t set = SetRaw(key.get(), value); set != 0) return set;
      ++added;
    }
  }
  return 0;
}

}  // namespace

std::uint32_t ImportRegKeys(HKEY root, const std::wstring& live_key, std::uint32_t view, const std::wstring& file_key,
                            const std::vector<RegFileKey>& keys) {
  std::uint32_t added = 0;
  return Import(root, live_key, view, file_key, keys, false, added);
}

std::uint32_t ImportMissingRegKeys(HKEY root, const std::wstring& live_key, std::uint32_t view,
                                   const std::wstring& file_key, const std::vector<RegFileKey>& keys,
                                   std::uint32_t& added) {
  // Import only adds to the count, so it must start from zero here.
  added = 0;
  return Import(root, live_key, view, file_key, keys, true, added);
}
