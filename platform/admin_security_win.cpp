/*
 * Gives files and folders to the Administrators group, locks folders down to Administrators and
 * SYSTEM, and reads owners back for comparison. Both setters go through ApplySecurity, which
 * builds the SIDs, opens the object once and changes owner and list through that handle. The text
 * form is built from the same access list, so it follows any change made to that list. The
 * functions returning a number use 0 for success and a Windows error code otherwise.
 */
#include "platform/admin_security_win.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/handles_win.h"

namespace {

// A well-known SID built from its parts (Windows 2000 lacks CreateWellKnownSid), freed with it.
struct WellKnownSid {
  // Null means the SID could not be built; users must test it.
  PSID sid = nullptr;
  WellKnownSid(DWORD count, DWORD first, DWORD second) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    // `count` says how many of the parts belong to the SID, so the second one is ignored when it
    // is 1.
    if (!AllocateAndInitializeSid(&nt, static_cast<BYTE>(count), first, second, 0, 0, 0, 0, 0, 0, &sid)) sid = nullptr;
  }
  ~WellKnownSid() {
    if (sid != nullptr) FreeSid(sid);
  }
  WellKnownSid(const WellKnownSid&) = delete;
  WellKnownSid& operator=(const WellKnownSid&) = delete;
};

// Returned without a copy, which the deleted copy constructor relies on; otherwise FreeSid would
// run twice on one SID.
WellKnownSid Administrators() { return WellKnownSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS); }
WellKnownSid LocalSystem() { return WellKnownSid(1, SECURITY_LOCAL_SYSTEM_RID, 0); }

Handle OpenForSecurity(const std::wstring& path, DWORD access) {
  // FILE_FLAG_BACKUP_SEMANTICS opens a folder too; a reparse point is handled as itself.
  return Handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The list of Administrators and SYSTEM, full control, inherited by files and folders below.
// ERROR_SUCCESS with `acl` to free with LocalFree, or the error.
DWORD BuildAdministratorsList(PSID admins, PSID system, PACL& acl) {
  EXPLICIT_ACCESSW entries[2] = {};
  PSID sids[2] = {admins, system};
  for (int i = 0; i < 2; ++i) {
    entries[i].grfAccessPermissions = GENERIC_ALL;
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    entries[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
  }
  // No old list is passed in, so the result holds these two entries and nothing merged from
  // before.
  return SetEntriesInAclW(2, entries, nullptr, &acl);
}

// Owner Administrators and, for a folder, the protected list of Administrators and SYSTEM.
std::uint32_t ApplySecurity(const std::wstring& path, bool with_list) {
  WellKnownSid admins = Administrators();
  WellKnownSid system = LocalSystem();
  if (admins.sid == nullptr || system.sid == nullptr) return GetLastError() != 0 ? GetLastError() : ERROR_INVALID_SID;
  // The right to change the list is requested only when it will be used, so setting just the owner
  // does not fail for want of it.
  Handle handle = OpenForSecurity(path, READ_CONTROL | WRITE_OWNER | (with_list ? WRITE_DAC : 0));
  if (!handle) return GetLastError();
  PACL acl = nullptr;
  if (with_list) {
    const DWORD made = BuildAdministratorsList(admins.sid, system.sid, acl);
    if (made != ERROR_SUCCESS) return made;
  }
  // Protected: the user's own entries on the desktop above must not pass down into it.
  const SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | (with_list ? DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION : 0);
  // Without the list flag the null `acl` is ignored. With the flag, a null list would mean access
  // for everyone, which is why a failed build returns earlier.
  const DWORD set = SetSecurityInfo(handle.get(), SE_FILE_OBJECT, what, admins.sid, nullptr, acl, nullptr);
  if (acl != nullptr) LocalFree(acl);
  return set;
}

}  // namespace

std::uint32_t SecureAdministratorsFolder(const std::wstring& folder) {
  // A folder that already exists is accepted and gets the same owner and list as a new one.
  if (!CreateDirectoryW(folder.c_str(), nullptr)) {
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return error;
  }
  return ApplySecurity(folder, true);
}

std::uint32_t SetAdministratorsOwner(const std::wstring& path) { return ApplySecurity(path, false); }

std::wstring AdministratorsFolderSddl() {
  WellKnownSid admins = Administrators();
  WellKnownSid system = LocalSystem();
  PACL acl = nullptr;
  if (admins.sid == nullptr || system.sid == nullptr || BuildAdministratorsList(admins.sid, system.sid, acl) != 0) {
    return {};
  }
  SECURITY_DESCRIPTOR descriptor;
  std::wstring sddl;
  wchar_t* text = nullptr;
  if (InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
      SetSecurityDescriptorOwner(&descriptor, admins.sid, FALSE) &&
      SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
      SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
      ConvertSecurityDescriptorToStringSecurityDescriptorW(&descriptor, SDDL_REVISION_1,
                                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    sddl = text;
    LocalFree(text);
  }
  LocalFree(acl);
  return sddl;
}

std::uint32_t FileOwnerSid(const std::wstring& path, std::wstring& sid) {
  Handle handle = OpenForSecurity(path, READ_CONTROL);
  if (!handle) return GetLastError();
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // `owner` points into `descriptor`, which is therefore freed only after the SID has been turned
  // into text.
  const DWORD read = GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                     nullptr, nullptr, &descriptor);
  if (read != ERROR_SUCCESS) return read;
  wchar_t* text = nullptr;
  std::uint32_t error = 0;
  if (owner == nullptr) {
    error = ERROR_INVALID_SID;
  } else if (!ConvertSidToStringSidW(owner, &text)) {
    error = GetLastError();
  } else {
    sid = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return error;
}

// Finds by trial which owner the system gives to files this process creates, since that depends on
// its token. A name already taken moves on to the next number, up to 100 tries; other errors end
// the search.
std::uint32_t OwnerOfNewFiles(const std::wstring& folder, std::wstring& sid) {
  for (unsigned n = 0; n < 100; ++n) {
    const std::wstring path = folder + L"\\owner-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(n) + L".tmp";
    // The probe shares nothing, yet FileOwnerSid can open it, because READ_CONTROL alone is not
    // subject to the sharing check. The file vanishes when the last handle closes.
    Handle probe(CreateFileW(path.c_str(), GENERIC_WRITE | READ_CONTROL, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!probe) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return error;
    }
    // `probe` stays open until the owner has been read; closing it earlier would delete the file.
    return FileOwnerSid(path, sid);
  }
  return ERROR_FILE_EXISTS;
}

bool TrustedOwner(const std::wstring& owner, const std::wstring& own_files_owner) {
  // The fixed SIDs are Administrators and LocalSystem. The empty test keeps an unknown own owner
  // from matching an owner that is empty too.
  return owner == L"S-1-5-32-544" || owner == L"S-1-5-18" || (!own_files_owner.empty() && owner == own_files_owner);
}
