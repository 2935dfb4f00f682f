/*
 * Loads the saved hive file into memory, walks from its root to the entry's key and writes the
 * entry to the live registry. The walk builds the live path alongside the hive node, so both name
 * the same key. The entry is looked up in the file before the live key is opened or created, so a
 * missing entry changes nothing in the registry. A value then takes one write, a deleted subkey a
 * recursive copy by WriteTree. Nothing is rolled back when a later write fails.
 */
#include "reg/hive_entry_restore_win.h"

#include <memory>
#include <vector>

#include "hive/hive_file.h"
#include "platform/process_bits_win.h"
#include "platform/handles_win.h"
#include "platform/text.h"
#include "platform/text_file_win.h"

namespace {

// As deep as the registry lets keys nest.
constexpr int kMaxDepth = 512;

// The subkey of `node` named `name` (letter case ignored); 0 when there is none.
std::uint32_t FindSubkey(Hive& hive, std::uint32_t node, const std::wstring& name) {
  HiveSubkeyCursor cursor;
  if (!begin_subkeys(hive, node, cursor)) return 0;
  HiveKeyView key;
  while (int got = next_subkey(hive, cursor, key)) {
    // An unreadable subkey is passed over, so that it does not stop the search for a readable one.
    // WriteTree is stricter: there it would mean an incomplete copy.
    if (got < 0) continue;
    // The offset from the cursor lies four bytes before the node that begin_subkeys and
    // begin_values take, hence the + 4 here and wherever a node is derived.
    if (equal_ignoring_case(HiveNameToWide(key.name, key.wide_name), name)) return key.offset + 4;
  }
  return 0;
}

std::uint32_t SetValue(HKEY key, const std::wstring& name, std::uint32_t type,
                       std::span<const std::uint8_t> data) {
  // Empty data is written as a null pointer with size 0, so a value without bytes still gets its
  // name and type back.
  return static_cast<std::uint32_t>(RegSetValueExW(key, name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                                                   static_cast<DWORD>(data.size())));
}

// Every value and subkey of the hive key at `node` written into the open live key.
std::uint32_t WriteTree(Hive& hive, std::uint32_t node, HKEY key, std::uint32_t view, int depth) {
  // The entry's own key is depth 0, so depth 512 is still written and 513 refused. This also ends
  // the recursion should a damaged file's subkeys lead back to a key above them.
  if (depth > kMaxDepth) return ERROR_INVALID_DATA;
  HiveValueCursor values;
  if (begin_values(hive, node, values)) {
    HiveValueView value;
    std::vector<std::uint8_t> scratch;
    while (int got = next_value(hive, values, value)) {
      if (got < 0) return ERROR_BADDB;
      auto data = read_value_view(hive, value.offset, scratch);
      if (!data) return ERROR_BADDB;
      if (std::uint32_t set = SetValue(key, HiveNameToWide(value.name, value.wide_name), value.type, *data); set != 0) {
        return set;
      }
    }
  }
  HiveSubkeyCursor subkeys;
  if (!begin_subkeys(hive, node, subkeys)) return 0;
  HiveKeyView child;
  while (int got = next_subkey(hive, subkeys, child)) {
    if (got < 0) return ERROR_BADDB;
    KeyHandle live;
    // Creates the subkey or opens the one already there, so live values and subkeys that the file
    // lacks survive the copy.
    const LONG made = RegCreateKeyExW(key, HiveNameToWide(child.name, child.wide_name).c_str(), 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | ViewFlags(view), nullptr, live.put(), nullptr);
    if (made != ERROR_SUCCESS) return static_cast<std::uint32_t>(made);
    if (std::uint32_t written = WriteTree(hive, child.offset + 4, live.get(), view, depth + 1); written != 0) {
      return written;
    }
  }
  return 0;
}

// The value `name` of the hive key at `node` ("" the default value): 0 with its type and bytes,
// ERROR_FILE_NOT_FOUND, or ERROR_BADDB.
std::uint32_t FindValue(Hive& hive, std::uint32_t node, const std::wstring& name, std::uint32_t& type,
                        std::vector<std::uint8_t>& data) {
  HiveValueCursor values;
  if (!begin_values(hive, node, values)) return ERROR_FILE_NOT_FOUND;
  HiveValueView value;
  std::vector<std::uint8_t> scratch;
  while (int got = next_value(hive, values, value)) {
    // Only the value asked for has to be readable; damage in another one does not fail the search.
    if (got < 0) continue;
    if (!equal_ignoring_case(HiveNameToWide(value.name, value.wide_name), name)) continue;
    auto view = read_value_view(hive, value.offset, scratch);
    if (!view) return ERROR_BADDB;
    type = value.type;
    // Copied out because the scratch buffer handed to read_value_view ends with this call.
    data.assign(view->begin(), view->end());
    return 0;
  }
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace

std::uint32_t RestoreHiveEntry(const std::wstring& dat_path, HKEY root, const std::wstring& live_key,
                               std::uint32_t view, ManifestHiveEdit edit, const std::wstring& entry_key,
                               const std::wstring& entry_name) {
  if (edit == ManifestHiveEdit::kNone) return ERROR_INVALID_PARAMETER;
  std::string bytes;
  // The fall-back code keeps a failed read from being returned as 0, which means success.
  if (!ReadWholeFile(dat_path, bytes)) return GetLastError() != 0 ? GetLastError() : ERROR_READ_FAULT;
  std::unique_ptr<Hive> hive =
      load_hive_bytes("", std::vector<std::uint8_t>(bytes.begin(), bytes.end()), nullptr, nullptr);
  if (!hive) return ERROR_BADDB;
  std::uint32_t node = trav_path(*hive, 0, "\\", false);
  if (node == 0) return ERROR_BADDB;
  node += 4;
  // The entry's key, one name at a time (a key name never holds a backslash).
  std::wstring live_path = live_key;
  for (std::size_t start = 0; start < entry_key.size();) {
    std::size_t end = entry_key.find(L'\\', start);
    if (end == std::wstring::npos) end = entry_key.size();
    // Skips the empty piece before a leading backslash: "\Svc\Parameters" gives an empty name at
    // 0, then "Svc" from 1 and "Parameters" from 5, each one step down in the hive and one more
    // name on the live path.
    if (end > start) {
      const std::wstring name = entry_key.substr(start, end - start);
      node = FindSubkey(*hive, node, name);
      if (node == 0) return ERROR_FILE_NOT_FOUND;
      live_path += L"\\" + name;
    }
    start = end + 1;
  }
  std::uint32_t source = node;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  // For a deleted key the live path takes in the subkey's own name, as WriteTree fills the key it
  // is given. For a value it stops at the key that holds it.
  if (edit == ManifestHiveEdit::kDeleteKey) {
    source = FindSubkey(*hive, node, entry_name);
    if (source == 0) return ERROR_FILE_NOT_FOUND;
    live_path += L"\\" + entry_name;
  } else if (std::uint32_t found = FindValue(*hive, node, entry_name, type, data); found != 0) {
    return found;
  }
  KeyHandle key;
  // Also creates keys missing along the path, so the entry can return even when its parent key has
  // gone since.
  const LONG made = RegCreateKeyExW(root, live_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS | ViewFlags(view), nullptr, key.put(), nullptr);
  if (made != ERROR_SUCCESS) return static_cast<std::uint32_t>(made);
  if (edit == ManifestHiveEdit::kDeleteKey) return WriteTree(*hive, source, key.get(), view, 0);
  return SetValue(key.get(), entry_name, type, data);
}
