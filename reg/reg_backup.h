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
// backslash and with "_" for "\", the value name with "_" for blanks, cut to 10 characters, and
// the file name made valid by SafeFileName. Example: (folder, "\Run", "Updater", 0, "reg") ->
// folder\Run_Updater0.reg.
std::wstring BackupFileName(const std::wstring& quarantine_folder, const std::wstring& key_signature,
                            const std::wstring& value_name, std::uint32_t counter, const wchar_t* extension);

// A name Windows accepts for a file: "-" for every character a file name cannot hold (control
// characters, NUL, \ / : * ? " < > |), "_" for each trailing dot or blank, and "_" before a
// reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension). Example:
// "CON.reg" -> "_CON.reg"; "a:b." -> "a-b_".
std::wstring SafeFileName(const std::wstring& name);

// The file a deleted task's definition is saved as, in the quarantine folder: "Task_<name>.<ext>",
// from the second on "Task_<name>(<counter>).<ext>"; the name cut to 100 characters and made valid
// by SafeFileName, so that a task's name never places the file elsewhere or breaks a log line.
// Example: ("Up\r\ndate", 2, "xml") -> "Task_Up--date(2).xml".
std::wstring SavedTaskFileName(const std::wstring& task_name, std::uint32_t counter, const wchar_t* extension);

// True when a .reg file can carry the name of a key or value: the editor reads a name up to the
// end of its line and stops a name at NUL, so names holding NUL, CR or LF cannot be written.
bool RegFileCanCarryName(const std::wstring& name);

// Why a key as read cannot back up what the change removes; 0 when it can. For a named value:
// kBackupNameNotCarried when a .reg file cannot carry the name, kBackupValueMissing when the read
// key lacks the value (compared case-insensitively, as the registry does). For the whole key
// (empty value_name): kBackupNameNotCarried for any value or subkey name it cannot carry,
// kBackupIncomplete when fewer values or subkeys were read than the key counted.
inline constexpr std::uint32_t kBackupValueMissing = 2;      // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kBackupIncomplete = 13;       // ERROR_INVALID_DATA
inline constexpr std::uint32_t kBackupNameNotCarried = 123;  // ERROR_INVALID_NAME
std::uint32_t BackupBlockError(const RegKey& key, const std::wstring& value_name);

// The replacement data as the status shows it: strings up to their first NUL, a DWORD in decimal,
// anything else empty.
std::wstring ReplacementText(const std::vector<std::uint8_t>& data, std::uint32_t type);
