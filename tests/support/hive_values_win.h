#pragma once
// Hive files as the tests see them: every value a file holds, read with the hive library, and a
// file's content put over a live key (what restoring a saved key does on Windows; Wine's restore
// does nothing).
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

// Every value of the hive file: "\key\path:name" -> (type, data); "" is the root key.
using HiveValues = std::map<std::wstring, std::pair<std::uint32_t, std::string>>;
HiveValues ReadHive(const std::wstring& path);

// Empties `key` (every value and subkey) and fills it with the keys and values of the hive file's
// root. ERROR_SUCCESS, or the first error.
LONG ApplyHiveToKey(HKEY key, const std::wstring& hive_path);
