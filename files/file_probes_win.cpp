/*
 * Probes files and folders through briefly held handles, and reads, resets or restores their owner
 * and access list. ListFolderEntries turns each listed name into a record and runs IsLockedPath on
 * it, so a listing also tries to open what it lists. ReadPathSecurityText produces the text that
 * PutPathSecurityBack takes, which lets a caller save a descriptor before ResetFileSecurity
 * replaces it. The security functions open a link itself, while the lock probe follows it to its
 * target.
 */
#include "files/file_probes_win.h"

#include <aclapi.h>

#include "platform/folder_listing.h"
#include "platform/handles_win.h"
#include "platform/security_text_win.h"

namespace {

// Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW refuses directories, and folders are probed here
// too.
HANDLE OpenExclusive(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The path itself, also when it is a junction or link: a change of its security must never reach
// what it points to.
HANDLE OpenItself(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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

// A folder gives false here, even a readable one, because the open lacks the flag that directories
// need.
bool CanOpenForRead(const std::wstring& path) {
  Handle handle(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  return static_cast<bool>(handle);
}

bool SetIsFileFlag(FileRecord& record) {
  DWORD attributes = GetFileAttributesW(record.path.c_str());
  record.is_file = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return record.is_file;
}

// WRITE_DAC is requested on a second handle, after the owner change, because Windows grants that
// right to an object's owner whatever the list says. A failed owner change does not stop the list
// from being tried.
bool ResetFileSecurity(const std::wstring& path, PSID owner) {
  if (owner == nullptr) return false;
  bool owner_set = false;
  if (Handle handle(OpenItself(path, GENERIC_READ | WRITE_OWNER)); handle) {
    owner_set = SetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                                nullptr) == ERROR_SUCCESS;
  }
  bool list_set = false;
  if (Handle handle(OpenItself(path, GENERIC_READ | WRITE_DAC)); handle) {
    // Header only: no entries of its own. Unprotected, so the entries the parent folder passes
    // down come back even when malware had marked the old list protected.
    alignas(DWORD) BYTE buffer[sizeof(ACL)] = {};
    PACL empty = reinterpret_cast<PACL>(buffer);
    if (InitializeAcl(empty, sizeof(buffer), ACL_REVISION)) {
      // The list passed must be empty rather than null: a null one would grant everyone full
      // access.
      list_set = SetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, empty, nullptr) == ERROR_SUCCESS;
    }
  }
  return owner_set && list_set;
}

bool ReadPathSecurityText(const std::wstring& path, std::wstring& sddl) {
  // READ_CONTROL covers owner and list without asking for the contents, so a file that refuses
  // reading may still yield its descriptor.
  Handle handle(CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  std::wstring text = OwnerAndDaclText(descriptor);
  // GetSecurityInfo allocated this block and leaves freeing it to the caller; the text has to be
  // built first.
  LocalFree(descriptor);
  if (text.empty()) return false;
  // Assigned only on success, so on false the caller's string is unchanged.
  sddl = text;
  return true;
}

std::uint32_t PutPathSecurityBack(const std::wstring& path, const std::wstring& sddl) {
  std::vector<std::uint8_t> wanted = DescriptorFromText(sddl);
  if (wanted.empty()) return ERROR_INVALID_DATA;
  // The owner and list pointers obtained below point into this buffer, so `wanted` must live until
  // SetSecurityInfo returns.
  PSECURITY_DESCRIPTOR descriptor = wanted.data();
  PSID owner = nullptr;
  PACL list = nullptr;
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) ||
      !GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    return ERROR_INVALID_DATA;
  }
  Handle handle(OpenItself(path, READ_CONTROL | WRITE_OWNER | WRITE_DAC));
  if (!handle) return GetLastError();
  // Protection travels as a flag beside the list: with SE_DACL_PROTECTED set the path stays cut
  // off from the parent's entries, otherwise it inherits them again.
  SECURITY_INFORMATION parts = DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  // Text that names no owner leaves the present one in place.
  if (owner != nullptr) parts |= OWNER_SECURITY_INFORMATION;
  return SetSecurityInfo(handle.get(), SE_FILE_OBJECT, parts, owner, nullptr, present ? list : nullptr, nullptr);
}

bool ListFolderEntries(const std::wstring& folder, const std::wstring& name_filter,
                       const std::wstring& pattern_suffix, bool want_folders, std::vector<FileRecord>& records) {
  std::vector<std::wstring> names;
  if (!ListFolderNames(folder, name_filter, pattern_suffix, want_folders, names)) return false;
  for (const std::wstring& name : names) {
    FileRecord record;
    record.name = name;
    record.path = folder + L"\\" + name;
    // A file held open elsewhere ends with locked false and last_error 32, so last_error alone
    // does not mean a lock.
    record.locked = IsLockedPath(record.path, record.attributes, record.last_error);
    record.is_folder = want_folders;
    records.push_back(record);
  }
  return true;
}
