#pragma once
// Reading a .reg file back: the format the backups are written in (FormatRegValue,
// FormatRegKeyBlock), so that a backup is put back by the program itself and not by an editor
// that normalises strings. The file comes from the quarantine folder, where anyone may have
// changed it: every field is checked and a broken line stops the read with its number.
//
// What is read (UTF-16LE with its byte-order mark, lines ended by CR LF or LF):
//   Windows Registry Editor Version 5.00     the first line
//   ; text                                   a comment line, skipped
//   [HKEY_CURRENT_USER\Software\X]           a key; "[-...]" a key to delete
//   @="text"  "name"="a \"b\" c:\\d"          a string (REG_SZ): the text and one NUL
//   "name"=dword:0000002a                    a DWORD of at most 8 hexadecimal digits
//   "name"=hex:01,02  "name"=hex(b):...      bytes of REG_BINARY or of the type in parentheses;
//                                            a line ending in "\" goes on on the next one
//   "name"=-                                 a value to delete
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RegFileValue {
  std::wstring name;  // empty for the default value ("@")
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  bool remove = false;  // "=-": the value is to be deleted, type and data are unset
};

struct RegFileKey {
  std::wstring path;  // as written, root included: "HKEY_CURRENT_USER\Software\X"
  bool remove = false;  // "[-...]"
  std::vector<RegFileValue> values;
};

struct RegFileRead {
  bool ok = false;
  std::size_t error_line = 0;  // 1-based line of the first fault when not ok (0: no header / no BOM)
  std::string error;           // what is wrong there
  std::vector<RegFileKey> keys;
};

// Parses the file's bytes. A value line before the first key line, a missing or wrong header, an
// unclosed quote, a bad escape, a hexadecimal field that is not two digits, a DWORD of more than
// 8 digits, a text after the closing quote, or an odd byte count of UTF-16 all stop the read.
RegFileRead ParseRegFile(std::string_view bytes);

// The key of `keys` whose path is `path` (letter case ignored); null when none is.
const RegFileKey* FindRegFileKey(const std::vector<RegFileKey>& keys, const std::wstring& path);

// The live path of a key line of a backup taken of the key that the file names `file_key` and the
// registry `live_key`: `live_key` for the key itself, `live_key` + the rest for a key below it.
// False for a line outside that key (a backup never writes anywhere else). Letter case ignored.
// Example: ("HKEY_CURRENT_USER\Software\Wow6432Node\X", "Software\X",
// "HKEY_CURRENT_USER\Software\Wow6432Node\X\Sub") -> "Software\X\Sub".
bool LiveKeyPath(const std::wstring& file_key, const std::wstring& live_key, const std::wstring& file_path,
                 std::wstring& live_path);
