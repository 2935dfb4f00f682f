#pragma once
// The .reg backup written before every registry change: its text and its file name.
#include <cstdint>
#include <string>
#include <vector>

#include "reg/reg_key.h"

// "HKEY_CURRENT_USER" for "HKCU" and so on; "ERROR" for anything else.
std::wstring LongRootName(const std::wstring& root_name);

// The first line of every backup (after the byte-order mark), and the empty line after it.
inline constexpr const wchar_t* kRegHeader = L"Windows Registry Editor Version 5.00\r\n\r\n";

// One value as a .reg line (CR LF ended), such that importing it gives back the same type and
// bytes: strings the quoted form can carry exactly are quoted, every other string and every type
// without a text form is written as hex(N). Long hex lines are continued after every 26th byte.
std::wstring FormatRegValue(const RegValue& value);

// A key block: "[long root\display path]", the values (only the one named, case-insensitively,
// when value_name is not empty), an empty line.
std::wstring FormatRegKeyBlock(const RegKey& key, const std::wstring& value_name);

// "<folder>\<signature>_<name><counter>.<extension>": the key signature without its leading
// backslash and with "_" for "\", the value name with "-" for \ / * ? " < > | and "_" for blanks,
// cut to 10 characters. Example: (folder, "\Run", "Updater", 0, "reg") -> folder\Run_Updater0.reg.
std::wstring BackupFileName(const std::wstring& quarantine_folder, const std::wstring& key_signature,
                            const std::wstring& value_name, std::uint32_t counter, const wchar_t* extension);

// The replacement data as the status shows it: strings up to their first NUL, a DWORD in decimal,
// anything else empty.
std::wstring ReplacementText(const std::vector<std::uint8_t>& data, std::uint32_t type);
