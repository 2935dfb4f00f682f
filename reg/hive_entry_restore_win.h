#pragma once
// Putting one entry of a saved hive file (.dat) back into the live key it was saved from, through
// the registry calls: a deleted subkey with everything below it, or one value with its exact type
// and bytes. What else the live key holds now is left as it is, unlike a restore of the whole key.
#include <windows.h>

#include <cstdint>
#include <string>

#include "report/run_manifest.h"

// `dat_path` holds the key `root\live_key` as it was; the entry is `entry_name` (a subkey for
// kDeleteKey, a value otherwise, "" the default value) of the key `entry_key` below it ("" the
// saved key itself, "\Svc" below). Values of the same name are overwritten. 0;
// ERROR_FILE_NOT_FOUND when the file does not hold the entry; ERROR_BADDB when the file does not
// read as a hive; else the first registry error (what was written before it stays).
std::uint32_t RestoreHiveEntry(const std::wstring& dat_path, HKEY root, const std::wstring& live_key,
                               std::uint32_t view, ManifestHiveEdit edit, const std::wstring& entry_key,
                               const std::wstring& entry_name);
