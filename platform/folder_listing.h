#pragma once
// Folder listings: which listed entries a caller gets (portable), and the listing itself.
#include <string>
#include <string_view>
#include <vector>

// Whether a listed entry belongs in a folder listing: never "." or "..", directories only when
// folders are wanted and files only when they are not, and the name passes NameContainsNoCase.
bool KeepListedEntry(std::wstring_view name, bool is_directory, bool want_folders, std::wstring_view filter);

// Windows only from here on.

// The names of the entries of `folder` (its files, or its subfolders when `want_folders`), in the
// order the platform lists them. `pattern_suffix` is appended to "folder\*" (".sys" lists "*.sys");
// a non-empty `name_filter` keeps names containing it, letter case ignored. False when the folder
// cannot be listed (nothing appended then).
bool ListFolderNames(const std::wstring& folder, const std::wstring& name_filter, const std::wstring& pattern_suffix,
                     bool want_folders, std::vector<std::wstring>& names);
