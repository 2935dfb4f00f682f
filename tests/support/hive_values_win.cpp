/*
 * Loads a registry hive file and walks its key tree from the root, values first and then each
 * subkey by recursion. ReadHive flattens the tree into a map for comparison; ApplyHiveToKey
 * empties a live key and writes the same tree into it. Both walks step through cursors whose
 * result is 0 at the end and negative for an entry to pass over. They also add 4 to each offset
 * they are given before using it as a key node.
 */
#include "tests/support/hive_values_win.h"

#include <gtest/gtest.h>

#include <shlwapi.h>

#include <memory>
#include <vector>

#include "hive/hive_file.h"

namespace {

// Each character is cut down to one byte, so paths must be plain ASCII.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

void DumpKey(Hive& hive, std::uint32_t node, const std::wstring& path, HiveValues& out, int depth) {
  // Bounds the recursion when a damaged file links keys in a circle. A failed assertion returns
  // from this call only; the callers above go on, and the test is marked as failed.
  ASSERT_LT(depth, 32);
  HiveValueCursor values;
  if (begin_values(hive, node, values)) {
    HiveValueView value;
    std::vector<std::uint8_t> scratch;
    while (int got = next_value(hive, values, value)) {
      if (got < 0) continue;
      auto data = read_value_view(hive, value.offset, scratch);
      ASSERT_TRUE(data.has_value());
      // Value "v" of key \a\b is stored under "\a\b:v", one of the root under ":v". The bytes are
      // copied at once, since `scratch` is used again for the next value.
      out[path + L":" + HiveNameToWide(value.name, value.wide_name)] = {
          value.type, std::string(data->begin(), data->end())};
    }
  }
  HiveSubkeyCursor subkeys;
  if (!begin_subkeys(hive, node, subkeys)) return;
  HiveKeyView key;
  while (int got = next_subkey(hive, subkeys, key)) {
    if (got < 0) continue;
    DumpKey(hive, key.offset + 4, path + L"\\" + HiveNameToWide(key.name, key.wide_name), out, depth + 1);
  }
}

// Stops at the first error and returns it; what was written up to then stays in the live key.
LONG WriteKey(Hive& hive, std::uint32_t node, HKEY key, int depth) {
  if (depth > 32) return ERROR_INVALID_DATA;
  HiveValueCursor values;
  if (begin_values(hive, node, values)) {
    HiveValueView value;
    std::vector<std::uint8_t> scratch;
    while (int got = next_value(hive, values, value)) {
      if (got < 0) continue;
      auto data = read_value_view(hive, value.offset, scratch);
      if (!data) return ERROR_INVALID_DATA;
      const std::wstring name = HiveNameToWide(value.name, value.wide_name);
      const LONG set = RegSetValueExW(key, name.c_str(), 0, value.type, data->data(), static_cast<DWORD>(data->size()));
      if (set != ERROR_SUCCESS) return set;
    }
  }
  HiveSubkeyCursor subkeys;
  if (!begin_subkeys(hive, node, subkeys)) return ERROR_SUCCESS;
  HiveKeyView view;
  while (int got = next_subkey(hive, subkeys, view)) {
    if (got < 0) continue;
    const std::wstring name = HiveNameToWide(view.name, view.wide_name);
    HKEY subkey = nullptr;
    LONG made = RegCreateKeyExW(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &subkey, nullptr);
    if (made != ERROR_SUCCESS) return made;
    made = WriteKey(hive, view.offset + 4, subkey, depth + 1);
    // Closed before the result is looked at, so the handle is released on failure too.
    RegCloseKey(subkey);
    if (made != ERROR_SUCCESS) return made;
  }
  return ERROR_SUCCESS;
}

// Takes entry 0 again and again, because each deletion moves the remaining entries down; counting
// upwards would skip every second one.
LONG EmptyKey(HKEY key) {
  wchar_t name[256];
  for (;;) {
    // In and out: the call replaces it with the length of the name, so it is set anew on each
    // pass.
    DWORD size = 256;
    if (RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // Deletes the subkey with everything below it; RegDeleteKeyW refuses a key that still has
    // subkeys.
    const DWORD deleted = SHDeleteKeyW(key, name);
    if (deleted != ERROR_SUCCESS) return static_cast<LONG>(deleted);
  }
  for (;;) {
    DWORD size = 256;
    if (RegEnumValueW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const LONG deleted = RegDeleteValueW(key, name);
    if (deleted != ERROR_SUCCESS) return deleted;
  }
  return ERROR_SUCCESS;
}

}  // namespace

HiveValues ReadHive(const std::wstring& path) {
  HiveValues values;
  std::unique_ptr<Hive> hive = load_hive(Narrow(path));
  // EXPECT and not ASSERT, because ASSERT can only stand in functions that return nothing. The
  // caller gets an empty map.
  EXPECT_TRUE(hive) << path;
  if (!hive) return values;
  DumpKey(*hive, trav_path(*hive, 0, "\\", false) + 4, L"", values, 0);
  CloseHive(hive);
  return values;
}

LONG ApplyHiveToKey(HKEY key, const std::wstring& hive_path) {
  std::unique_ptr<Hive> hive = load_hive(Narrow(hive_path));
  // The file is loaded before the key is emptied, so an unreadable file leaves the live key as it
  // was.
  if (!hive) return ERROR_BADDB;
  LONG result = EmptyKey(key);
  if (result == ERROR_SUCCESS) result = WriteKey(*hive, trav_path(*hive, 0, "\\", false) + 4, key, 0);
  CloseHive(hive);
  return result;
}
