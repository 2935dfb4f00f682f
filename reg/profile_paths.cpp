/*
 * Compares and rewrites profile paths purely as text, without touching the disk.
 */
#include "reg/profile_paths.h"

#include "platform/text.h"

namespace {

// `path` is `folder` or lies below it, letter case ignored.
bool IsAtOrBelow(const std::wstring& path, const std::wstring& folder) {
  // The character after the prefix must be a backslash: "C:\Users\Tomas" starts with
  // "C:\Users\Tom", but an "a" follows.
  if (folder.empty() || !starts_with_ignoring_case(path, folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == L'\\';
}

}  // namespace

std::wstring FolderInProfile(const std::wstring& folder, const std::wstring& own, const std::wstring& other) {
  if (!IsAtOrBelow(folder, own)) return folder;
  return other + folder.substr(own.size());
}

std::wstring OtherProfileOf(const std::wstring& path, const std::wstring& profiles, const std::wstring& own) {
  if (!IsAtOrBelow(path, profiles) || path.size() <= profiles.size() + 1) return {};
  const std::size_t end = path.find(L'\\', profiles.size() + 1);
  // No backslash after the name means the path is the profile folder itself, or a file beside the
  // profiles.
  if (end == std::wstring::npos) return {};
  const std::wstring profile = path.substr(0, end);
  return equal_ignoring_case(profile, own) ? std::wstring() : profile;
}
