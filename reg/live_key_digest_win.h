#pragma once
// A digest of what a live key holds: its values (name, type, bytes) and subkeys, all the way down.
// Recorded after a change made by restoring a whole saved key, so that undo can tell whether the
// key still holds exactly what the change left before it restores the whole key again.
#include <windows.h>

#include <cstdint>
#include <string>

// 32 upper-case hexadecimal digits (MD5) over the key's values and subkeys in name order (letter
// case ignored, as the registry compares names), each subkey's own content nested in it. 0 with
// `digest`, ERROR_FILE_NOT_FOUND when the key is missing, or the first error of the walk (a key
// that cannot be read is never taken as unchanged); `digest` is untouched on failure.
std::uint32_t LiveKeyDigest(HKEY root, const std::wstring& path, std::uint32_t view, std::wstring& digest);
