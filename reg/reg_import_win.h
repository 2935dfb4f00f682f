#pragma once
// Putting values and keys of a .reg backup (read by ParseRegFile) back into the registry, every
// value with its exact type and bytes: the registry functions are called directly, so that odd
// lengths, embedded NULs and types without a text form come back as they were.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reg/reg_file.h"

// The value's type and raw bytes as the registry holds them. 0, ERROR_FILE_NOT_FOUND when the key
// or the value is missing, or the error.
std::uint32_t ReadRawValue(HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& name,
                           std::uint32_t& type, std::vector<std::uint8_t>& data);

// True when the key opens (for reading) in that view.
bool RegKeyExists(HKEY root, const std::wstring& path, std::uint32_t view);

// Creates the key (and the keys above it) when missing and writes the value exactly. 0 or the error.
std::uint32_t WriteRawValue(HKEY root, const std::wstring& path, std::uint32_t view, const RegFileValue& value);

// Writes every key and value of a backup of one key (see LiveKeyPath), in file order, creating
// keys without values too. Nothing is written when a key line lies outside the key or a line
// deletes something (the program's backups never do): ERROR_INVALID_DATA then. 0 or the first error.
std::uint32_t ImportRegKeys(HKEY root, const std::wstring& live_key, std::uint32_t view, const std::wstring& file_key,
                            const std::vector<RegFileKey>& keys);

// The same, writing only what is missing: a key that is not there, a value the key lacks. Nothing
// present is overwritten. `added` counts the keys made and the values written (also up to a
// failure). 0 or the first error, as ImportRegKeys.
std::uint32_t ImportMissingRegKeys(HKEY root, const std::wstring& live_key, std::uint32_t view,
                                   const std::wstring& file_key, const std::vector<RegFileKey>& keys,
                                   std::uint32_t& added);
