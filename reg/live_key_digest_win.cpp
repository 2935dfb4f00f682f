/*
 * Computes an MD5 over everything a live registry key holds. The walk opens a key, reads all its
 * values and subkey names into memory, sorts both lists and feeds them to one running hash, then
 * descends into each subkey with that same hash. The entry point starts the hash at the top key
 * and turns it into text only after the whole walk has succeeded, so a partly fed hash never
 * reaches the caller.
 */
#include "reg/live_key_digest_win.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/process_bits_win.h"
#include "platform/handles_win.h"
#include "platform/md5.h"

namespace {

// Deeper than any key the registry itself allows (512 levels).
constexpr int kMaxDepth = 512;

// Serves the sort order only: the hash gets names in their stored spelling, so a name whose letter
// case changed gives another digest.
std::wstring Folded(const std::wstring& name) {
  std::wstring folded = name;
  for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towupper(c));
  return folded;
}

void Feed(Md5State& state, const void* bytes, std::size_t size) {
  md5_update(state, static_cast<const std::uint8_t*>(bytes), size);
}

// Each field is length-prefixed, so no two different keys feed the same bytes.
void FeedField(Md5State& state, const void* bytes, std::size_t size) {
  const std::uint64_t length = size;
  Feed(state, &length, sizeof length);
  Feed(state, bytes, size);
}

struct Value {
  std::wstring name;
  DWORD type = 0;
  std::vector<std::uint8_t> data;
};

// Returns 0 or the first error; after an error `state` is half fed and must be dropped. `path` is
// relative to `parent`, so each level's handle stays open while its subkeys are walked.
std::uint32_t DigestKey(HKEY parent, const std::wstring& path, std::uint32_t view, Md5State& state, int depth) {
  if (depth > kMaxDepth) return ERROR_INVALID_DATA;
  KeyHandle key;
  const LONG opened = RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ | ViewFlags(view), key.put());
  if (opened != ERROR_SUCCESS) return static_cast<std::uint32_t>(opened);
  DWORD subkey_count = 0, max_subkey = 0, value_count = 0, max_name = 0, max_data = 0;
  const LONG queried = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkey_count, &max_subkey, nullptr,
                                        &value_count, &max_name, &max_data, nullptr, nullptr);
  if (queried != ERROR_SUCCESS) return static_cast<std::uint32_t>(queried);
  std::vector<Value> values;
  for (DWORD i = 0;; ++i) {
    Value value;
    // The queried maximum leaves out the terminating zero: a longest name of 5 characters gets a
    // buffer of 7.
    std::wstring name(max_name + 2, L'\0');
    value.data.resize(max_data + 1);
    // Both sizes are overwritten by the call with what was read, so they are set afresh for each
    // value.
    DWORD name_size = max_name + 2;
    DWORD data_size = max_data + 1;
    const LONG read = RegEnumValueW(key.get(), i, name.data(), &name_size, nullptr, &value.type, value.data.data(),
                                    &data_size);
    if (read == ERROR_NO_MORE_ITEMS) break;
    // A value that grew during the walk: the key is changing, so it is not what was recorded.
    if (read != ERROR_SUCCESS) return static_cast<std::uint32_t>(read);
    // Cuts the padding off; otherwise the hash would depend on the longest name in the key.
    name.resize(name_size);
    value.name = name;
    value.data.resize(data_size);
    values.push_back(std::move(value));
  }
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    std::wstring name(max_subkey + 2, L'\0');
    DWORD size = max_subkey + 2;
    const LONG read = RegEnumKeyExW(key.get(), i, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (read == ERROR_NO_MORE_ITEMS) break;
    if (read != ERROR_SUCCESS) return static_cast<std::uint32_t>(read);
    name.resize(size);
    subkeys.push_back(name);
  }
  // Enumeration promises no order, so without sorting two equal keys could give different digests.
  std::sort(values.begin(), values.end(), [](const Value& a, const Value& b) { return Folded(a.name) < Folded(b.name); });
  std::sort(subkeys.begin(), subkeys.end(),
            [](const std::wstring& a, const std::wstring& b) { return Folded(a) < Folded(b); });
  for (const Value& value : values) {
    Feed(state, "V", 1);
    FeedField(state, value.name.data(), value.name.size() * sizeof(wchar_t));
    Feed(state, &value.type, sizeof value.type);
    FeedField(state, value.data.data(), value.data.size());
  }
  for (const std::wstring& subkey : subkeys) {
    Feed(state, "K", 1);
    FeedField(state, subkey.data(), subkey.size() * sizeof(wchar_t));
    if (std::uint32_t nested = DigestKey(key.get(), subkey, view, state, depth + 1); nested != 0) return nested;
    // Closes the subkey: with it, "a" holding "b" feeds K a K b E E, while siblings "a" and "b"
    // feed K a E K b E.
    Feed(state, "E", 1);
  }
  return 0;
}

}  // namespace

std::uint32_t LiveKeyDigest(HKEY root, const std::wstring& path, std::uint32_t view, std::wstring& digest) {
  Md5State state;
  if (std::uint32_t walked = DigestKey(root, path, view, state, 0); walked != 0) return walked;
  std::uint8_t bytes[16];
  md5_final(state, bytes);
  digest = md5_hex(bytes);
  return 0;
}
