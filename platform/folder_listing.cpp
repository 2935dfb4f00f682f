/*
 * Decides which listed entries a caller gets; no system call is made, only names and flags
 * compared.
 */
#include "platform/folder_listing.h"

#include "platform/text.h"

bool KeepListedEntry(std::wstring_view name, bool is_directory, bool want_folders, std::wstring_view filter) {
  if (name == L"." || name == L"..") return false;
  if (is_directory != want_folders) return false;
  return NameContainsNoCase(name, filter);
}
