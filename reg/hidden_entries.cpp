/*
 * Compares two listings of one key by name and gives one hidden item per call. The caller adds
 * each result to `handled` and calls again, with a fresh file listing when the file has changed,
 * until nothing is left.
 */
#include "reg/hidden_entries.h"

#include <algorithm>

#include "platform/text.h"

namespace {

bool Listed(const std::vector<std::wstring>& names, const std::wstring& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::wstring& n) { return equal_ignoring_case(n, name); });
}

// The kind must match as well as the name, since a value and a subkey of one key may share a name.
bool Handled(const std::vector<HiddenItem>& handled, bool is_key, const std::wstring& name) {
  return std::any_of(handled.begin(), handled.end(),
                     [&](const HiddenItem& item) { return item.is_key == is_key && equal_ignoring_case(item.name, name); });
}

std::optional<HiddenItem> FirstHidden(bool is_key, const std::vector<std::wstring>& api,
                                      const std::vector<std::wstring>& file, const std::vector<HiddenItem>& handled) {
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (Listed(api, file[i]) || Handled(handled, is_key, file[i])) continue;
    // The index counts the listed names too, so the caller can index its own list with it: API
    // {Run}, file {run, Evil} gives Evil at 1.
    return HiddenItem{is_key, file[i], static_cast<std::uint32_t>(i)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<HiddenItem> NextHiddenItem(const std::vector<std::wstring>& api_values,
                                         const std::vector<std::wstring>& api_subkeys,
                                         const std::vector<std::wstring>& file_values,
                                         const std::vector<std::wstring>& file_subkeys,
                                         const std::vector<HiddenItem>& handled) {
  if (auto value = FirstHidden(false, api_values, file_values, handled)) return value;
  return FirstHidden(true, api_subkeys, file_subkeys, handled);
}
