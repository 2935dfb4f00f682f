/*
 * Lists one folder by walking a Win32 find search and passing each entry through KeepListedEntry.
 * FindHandle closes the search on every return.
 */
#include <windows.h>

#include "platform/folder_listing.h"
#include "platform/handles_win.h"

bool ListFolderNames(const std::wstring& folder, const std::wstring& name_filter, const std::wstring& pattern_suffix,
                     bool want_folders, std::vector<std::wstring>& names) {
  // Folder "C:\Windows" with suffix ".sys" gives "C:\Windows\*.sys".
  const std::wstring pattern = folder + L"\\*" + pattern_suffix;
  WIN32_FIND_DATAW found = {};
  FindHandle search(FindFirstFileW(pattern.c_str(), &found));
  if (!search) return false;
  // FindFirstFileW has already filled the first entry, so the test comes after the body.
  do {
    const bool is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (KeepListedEntry(found.cFileName, is_directory, want_folders, name_filter)) names.push_back(found.cFileName);
  } while (FindNextFileW(search.get(), &found));
  return true;
}
