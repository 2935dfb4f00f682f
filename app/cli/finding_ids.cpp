/*
 * Derives a repeatable id from four texts of a registry finding and uses such ids to set which
 * findings are selected. SelectFindings works in two passes: it first checks the asked ids against
 * those of all entries, and changes the entries only when every id is known.
 */
#include "app/cli/finding_ids.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "platform/text.h"
#include "report/scan_objects.h"

namespace {

// FNV-1a, 64 bits: stable across builds and hosts, which is all an id needs.
void Mix(std::uint64_t& hash, const std::wstring& field) {
  // The bytes are taken as unsigned: a signed char above 0x7F would be sign-extended and flip the
  // upper bits of the hash too.
  for (unsigned char byte : to_utf8(field)) {
    hash ^= byte;
    hash *= 0x100000001B3ull;
  }
  // A separator that UTF-8 text never holds, so that "ab"+"c" and "a"+"bc" differ.
  hash ^= 0xFF;
  hash *= 0x100000001B3ull;
}

bool Names(const std::vector<std::wstring>& ids, const std::wstring& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// The order of the four fields is part of the id; another order would make ids from earlier
// reports name nothing.
std::wstring FindingId(const RegistryEntry& entry) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  Mix(hash, entry.root_name);
  Mix(hash, entry.user_label);
  Mix(hash, entry.key_path);
  Mix(hash, entry.value_name);
  wchar_t text[20] = {};
  std::swprintf(text, 20, L"r%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::vector<std::wstring> SelectFindings(std::vector<RegistryEntry>& entries, const std::vector<std::wstring>& only_asked,
                                         const std::vector<std::wstring>& except_asked) {
  std::vector<std::wstring> only;
  std::vector<std::wstring> except;
  // FindingId writes lower-case digits, so an id typed as "R00AB..." matches only once lowered.
  for (const std::wstring& id : only_asked) only.push_back(to_lower(id));
  for (const std::wstring& id : except_asked) except.push_back(to_lower(id));
  std::vector<std::wstring> ids;
  ids.reserve(entries.size());
  for (const RegistryEntry& entry : entries) ids.push_back(FindingId(entry));
  std::vector<std::wstring> unknown;
  for (const std::vector<std::wstring>* asked : {&only, &except}) {
    for (const std::wstring& id : *asked) {
      if (!Names(ids, id) && !Names(unknown, id)) unknown.push_back(id);
    }
  }
  if (!unknown.empty()) return unknown;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A filled `only` list decides alone; `except` then has no effect, though its ids were still
    // checked above.
    if (!only.empty()) {
      entries[i].selected = Names(only, ids[i]);
    } else {
      entries[i].selected = !Names(except, ids[i]);
    }
  }
  return unknown;
}
