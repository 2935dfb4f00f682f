/*
 * Rewrites the registry's pending rename value without the deletions of one path. The value is
 * read whole, parsed, filtered and then either deleted or written back through the same key
 * handle, which is why the key is opened with both query and set rights. Every failure before that
 * last step returns with the registry unchanged.
 */
#include "files/pending_renames_win.h"

#include <windows.h>

#include <vector>

#include "files/pending_renames.h"
#include "platform/handles_win.h"

namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValue[] = L"PendingFileRenameOperations";

}  // namespace

std::uint32_t CancelPendingDelete(const std::wstring& path) {
  KeyHandle key;
  LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.put());
  if (opened != ERROR_SUCCESS) return static_cast<std::uint32_t>(opened);
  std::vector<std::uint8_t> bytes;
  DWORD type = 0;
  // The value can grow between the size query and the read. ERROR_MORE_DATA then starts over with
  // a new size, at most eight times, before it is returned as the error.
  for (int attempt = 0;; ++attempt) {
    DWORD size = 0;
    LONG queried = RegQueryValueExW(key.get(), kPendingValue, nullptr, &type, nullptr, &size);
    if (queried == ERROR_FILE_NOT_FOUND) return ERROR_NOT_FOUND;
    if (queried != ERROR_SUCCESS) return static_cast<std::uint32_t>(queried);
    bytes.resize(size);
    queried = RegQueryValueExW(key.get(), kPendingValue, nullptr, &type, bytes.data(), &size);
    if (queried == ERROR_MORE_DATA && attempt < 8) continue;
    if (queried != ERROR_SUCCESS) return static_cast<std::uint32_t>(queried);
    // The value may also have shrunk, so the buffer is cut to the count the read reported.
    bytes.resize(size);
    break;
  }
  std::vector<PendingRename> pairs = ParsePendingRenames(bytes);
  if (RemovePendingDeletes(pairs, path) == 0) return ERROR_NOT_FOUND;
  if (pairs.empty()) return static_cast<std::uint32_t>(RegDeleteValueW(key.get(), kPendingValue));
  const std::vector<std::uint8_t> rewritten = FormatPendingRenames(pairs);
  // Keeps the type the value already had; only REG_NONE is replaced.
  return static_cast<std::uint32_t>(RegSetValueExW(key.get(), kPendingValue, 0, type == REG_NONE ? REG_MULTI_SZ : type,
                                                   rewritten.data(), static_cast<DWORD>(rewritten.size())));
}
