#include "detect/path_rules.h"

#include <cwctype>

namespace {

std::wstring Lower(const std::wstring& text) {
  std::wstring lower = text;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return lower;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

bool ContainsNoCase(const std::wstring& text, const std::wstring& part) {
  return !part.empty() && Lower(text).find(Lower(part)) != std::wstring::npos;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) { return a.size() == b.size() && Lower(a) == Lower(b); }

std::size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"/\\"); }

// Long names for a path whose file is missing but whose folders have short names. Each folder
// with a "~" is lengthened in turn (a short name inside a short name is the rule, not the
// exception); the first one that does not resolve ends the walk.
void LengthenShortFolders(const FileSystemCalls& calls, std::wstring& path) {
  std::size_t from = 0;
  for (int guard = 0; guard < 64; ++guard) {
    std::size_t tilde = path.find(L'~', from);
    if (tilde == std::wstring::npos) return;
    std::size_t separator = path.find_first_of(L"/\\", tilde);
    if (separator == std::wstring::npos) return;
    std::wstring long_head;
    if (!calls.long_path(path.substr(0, separator), long_head)) return;
    path = long_head + path.substr(separator);
    from = long_head.size() + 1;
  }
}

// The long form of a whole path. Asking the system for it looks up every folder on the way, which
// under Wine lists each parent folder in full (a tenth of a millisecond and more per path); a path
// without a short name or a wildcard is its own long form once it exists.
bool LongForm(const FileSystemCalls& calls, const std::wstring& path, std::wstring& long_form) {
  if (path.find_first_of(L"~*?") == std::wstring::npos) {
    if (!calls.exists(path)) return false;
    long_form = path;
    return true;
  }
  return calls.long_path(path, long_form);
}

void PutUnderWindowsFolder(const SystemInfo& folders, std::wstring& path) {
  const std::wstring& windows = folders.folders[kFolderWindows];
  if (StartsWithNoCase(path, L"System32")) path = windows + L"\\" + path;
  if (StartsWithNoCase(path, L"%systemroot%")) path = windows + L"\\" + (path.size() > 13 ? path.substr(13) : L"");
  if (StartsWithNoCase(path, L"\\systemroot\\")) path = windows + L"\\" + path.substr(12);
  if (StartsWithNoCase(path, L"\\\\.\\globalroot\\SystemRoot")) {
    path = windows + L"\\" + (path.size() > 26 ? path.substr(26) : L"");
  }
}

FileRecord RecordFor(const std::wstring& path) {
  FileRecord record;
  record.name = RecordName(path);
  record.path = path;
  return record;
}

// The rest of the text after the walk uses the looser name rule: only a separator in the very last
// position keeps the whole text as the name.
FileRecord TailRecordFor(const std::wstring& path) {
  FileRecord record;
  std::size_t separator = LastSeparator(path);
  record.name = (separator == std::wstring::npos || separator + 1 == path.size()) ? path : path.substr(separator + 1);
  record.path = path;
  return record;
}

}  // namespace

std::wstring trim_blanks(const std::wstring& text) {
  std::size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return {};
  std::size_t last = text.find_last_not_of(L' ');
  return text.substr(first, last - first + 1);
}

std::wstring RecordName(const std::wstring& path) {
  std::size_t separator = LastSeparator(path);
  if (separator == std::wstring::npos || separator + 2 >= path.size()) return path;
  return path.substr(separator + 1);
}

void normalize_path_with(const FileSystemCalls& calls, const SystemInfo& folders, std::wstring& path) {
  if (path.empty()) return;
  std::size_t object_prefix = path.find(L"\\??\\");
  if (object_prefix != std::wstring::npos) path.erase(object_prefix, 4);

  for (const DriveInfo& drive : folders.local_drives) {
    if (drive.device_path.empty()) continue;
    if (!StartsWithNoCase(path, drive.device_path)) continue;
    // A whole device name only: "\Device\HarddiskVolume1" is not the start of "...Volume12\x.sys".
    const std::size_t end = drive.device_path.size();
    if (end < path.size() && path[end] != L'\\' && drive.device_path.back() != L'\\') continue;
    path = drive.name + path.substr(end);
    break;
  }

  std::wstring expanded;
  if (calls.expand_environment(path, expanded)) path = expanded;

  std::wstring long_form;
  if (LongForm(calls, path, long_form)) {
    path = long_form;
  } else {
    LengthenShortFolders(calls, path);
  }

  PutUnderWindowsFolder(folders, path);
}

bool split_command_line_with(const FileSystemCalls& calls, const std::wstring& text, std::vector<FileRecord>& records) {
  records.clear();
  if (text.empty()) return false;
  const std::wstring trimmed = trim_blanks(text);
  if (!trimmed.empty() && calls.is_existing_file(trimmed)) {
    records.push_back(RecordFor(trimmed));
    return true;
  }

  bool quoting = false;
  std::size_t start = 0;
  for (std::size_t m = 0; m < trimmed.size(); ++m) {
    wchar_t c = trimmed[m];
    bool ends_piece = (!quoting && (c == L' ' || c == L',')) || (quoting && c == L'"');
    if (ends_piece) {
      if (m - start >= 3) records.push_back(RecordFor(trimmed.substr(start, m - start)));
      if (c == L'"') quoting = false;
      start = m + 1;
    } else if (c == L'"') {
      quoting = true;
      start = m + 1;
    }
  }
  if (start < trimmed.size() && trimmed.size() - start >= 4) records.push_back(TailRecordFor(trimmed.substr(start)));

  std::wstring joined;
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (k > 0) joined += L" ";
    joined += records[k].path;
    if (!calls.is_existing_file(joined)) continue;
    records[k] = RecordFor(joined);
    for (std::size_t earlier = 0; earlier < k; ++earlier) records[earlier].path.clear();
    break;
  }
  std::erase_if(records, [](const FileRecord& record) { return record.path.empty(); });
  return false;
}

bool is_suspicious_path(const SystemInfo& folders, const std::wstring& path) {
  if (path.empty()) return false;
  for (FolderIndex index : {kFolderAppData, kFolderCommonAppData, kFolderLocalAppData, kFolderDesktop, kFolderTemp}) {
    if (ContainsNoCase(path, folders.folders[index])) return true;
  }
  std::size_t separator = LastSeparator(path);
  std::wstring folder = separator == std::wstring::npos ? path : path.substr(0, separator);
  for (FolderIndex index : {kFolderWindows, kFolderProfile}) {
    if (!folders.folders[index].empty() && EqualsNoCase(folder, folders.folders[index])) return true;
  }
  static const wchar_t* const kHidingPlaces[] = {
      L"\\temp\\",     L"/temp/",         L"\\applic~1\\",        L"\\application data\\", L"\\appdata\\",
      L"%appdata%\\",  L"/application data/", L"/applic~1/",      L"/appdata/",            L"/bureau/",
      L"\\bureau\\",   L"\\desktop\\",    L"/desktop/",           L"/programdata/",        L"\\programdata\\",
  };
  for (const wchar_t* place : kHidingPlaces) {
    if (ContainsNoCase(path, place)) return true;
  }
  return false;
}
