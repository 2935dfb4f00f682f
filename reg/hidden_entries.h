#pragma once
// What a key saved to a hive file holds and the registry functions do not show: values and
// subkeys hidden from the API (a rootkit filters the listing, not the file).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct HiddenItem {
  bool is_key = false;         // a subkey, else a value
  std::wstring name;           // empty for the default value
  std::uint32_t position = 0;  // in the file's value or subkey list
};

// The first item of the file's listing, values first then subkeys, each in file order, whose name
// the API listing lacks (letter case ignored; the default value is the empty name on both sides)
// and that is not in `handled` (what an earlier round of the same key reported already: a removal
// that did not happen must not report it twice). None when there is no such item.
std::optional<HiddenItem> NextHiddenItem(const std::vector<std::wstring>& api_values,
                                         const std::vector<std::wstring>& api_subkeys,
                                         const std::vector<std::wstring>& file_values,
                                         const std::vector<std::wstring>& file_subkeys,
                                         const std::vector<HiddenItem>& handled);
