#pragma once
// From the texts that autorun values, services and command lines hold to plain Win32 paths, and
// the test for folders where malware likes to hide.
#include <string>
#include <vector>

#include "platform/system_info.h"
#include "report/file_record.h"

// The file-system questions the path rules ask, so that the rules can be read and tested apart
// from the system that answers them.
struct FileSystemCalls {
  // True when the path exists and is not a directory.
  bool (*is_existing_file)(const std::wstring& path);
  // Environment expansion; false leaves the text unchanged.
  bool (*expand_environment)(const std::wstring& text, std::wstring& expanded);
  // The long form of an existing path; false when there is none.
  bool (*long_path)(const std::wstring& path, std::wstring& long_form);
  // True when the path names an existing file or folder.
  bool (*exists)(const std::wstring& path);
};

// Removes leading and trailing U+0020 only.
std::wstring trim_blanks(const std::wstring& text);

// Rewrites a path in place: "\??\" goes, NT device prefixes of the drive map become drive letters
// (a whole device name only, followed by "\" or the end: "\Device\HarddiskVolume1" leaves
// "\Device\HarddiskVolume12\x.sys" alone),
// environment variables are expanded, short names made long (the folder part alone when the file
// is missing; a path without "~" only has its existence asked, as the long form of a long name is
// itself), and "System32\...", an unexpanded "%SystemRoot%\...", "\SystemRoot\..." and
// "\\.\globalroot\SystemRoot\..." are put under the Windows folder. An empty path stays empty.
// Example: "\SystemRoot\System32\x.dll" -> "C:\Windows\System32\x.dll".
void normalize_path_with(const FileSystemCalls& calls, const SystemInfo& folders, std::wstring& path);

// Cuts a command line into file records. True when the whole (trimmed) text is one existing file.
// Otherwise the pieces separated by blanks and commas outside quotes (pieces under three characters
// dropped); the first run of pieces that, joined by blanks, names an existing file becomes that
// file's record. Example: "rundll32.exe c:\x.dll,Start" -> rundll32.exe, x.dll, Start.
bool split_command_line_with(const FileSystemCalls& calls, const std::wstring& text, std::vector<FileRecord>& records);

// A path in a folder where malware typically hides: under AppData, CommonAppData, LocalAppData, the
// Desktop or TEMP, directly in the Windows or profile folder, or with a temp/appdata/desktop/bureau/
// programdata folder in it. Case-insensitive; false for an empty path.
bool is_suspicious_path(const SystemInfo& folders, const std::wstring& path);

// The record name of a path: the text after its last "/" or "\", or the whole path when there is
// none or it is among the last two characters.
std::wstring RecordName(const std::wstring& path);
