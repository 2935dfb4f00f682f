#include "files/file_probes_win.h"

#include <aclapi.h>

#include "platform/folder_listing.h"
#include "platform/handles_win.h"

namespace {

HANDLE OpenExclusive(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool IsLockedPath(const std::wstring& path, std::uint32_t& attributes, std::uint32_t& error) {
  attributes = GetFileAttributesW(path.c_str());
  Handle handle(OpenExclusive(path, GENERIC_READ));
  if (!handle) {
    error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_CANT_ACCESS_FILE;
  }
  error = 0;
  return false;
}

bool CanOpenForRead(const std::wstring& path) {
  Handle handle(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  return static_cast<bool>(handle);
}

bool SetIsFileFlag(FileRecord& record) {
  DWORD attributes = GetFileAttributesW(record.path.c_str());
  record.is_file = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return record.is_file;
}

bool ResetFileSecurity(const std::wstring& path, PSID owner) {
  if (owner == nullptr) return false;
  bool owner_set = false;
  if (Handle handle(OpenExclusive(path, GENERIC_READ | WRITE_OWNER)); handle) {
    owner_set = SetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                                nullptr) == ERROR_SUCCESS;
  }
  bool list_set = false;
  if (Handle handle(OpenExclusive(path, GENERIC_READ | WRITE_DAC)); handle) {
    // Header only: no entries of its own. Unprotected, so the entries the parent folder passes
    // down come back even when malware had marked the old list protected.
    alignas(DWORD) BYTE buffer[sizeof(ACL)] = {};
    PACL empty = reinterpret_cast<PACL>(buffer);
    if (InitializeAcl(empty, sizeof(buffer), ACL_REVISION)) {
      list_set = SetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, empty, nullptr) == ERROR_SUCCESS;
    }
  }
  return owner_set && list_set;
}

bool ListFolderEntries(const std::wstring& folder, const std::wstring& name_filter,
                       const std::wstring& pattern_suffix, bool want_folders, std::vector<FileRecord>& records) {
  std::vector<std::wstring> names;
  if (!ListFolderNames(folder, name_filter, pattern_suffix, want_folders, names)) return false;
  for (const std::wstring& name : names) {
    FileRecord record;
    record.name = name;
    record.path = folder + L"\\" + name;
    record.locked = IsLockedPath(record.path, record.attributes, record.last_error);
    record.is_folder = want_folders;
    records.push_back(record);
  }
  return true;
}
