#include "platform/admin_security_win.h"

#include <windows.h>
#include <aclapi.h>

#include "platform/handles_win.h"

namespace {

// A well-known SID built from its parts (Windows 2000 lacks CreateWellKnownSid), freed with it.
struct WellKnownSid {
  PSID sid = nullptr;
  WellKnownSid(DWORD count, DWORD first, DWORD second) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&nt, static_cast<BYTE>(count), first, second, 0, 0, 0, 0, 0, 0, &sid)) sid = nullptr;
  }
  ~WellKnownSid() {
    if (sid != nullptr) FreeSid(sid);
  }
  WellKnownSid(const WellKnownSid&) = delete;
  WellKnownSid& operator=(const WellKnownSid&) = delete;
};

WellKnownSid Administrators() { return WellKnownSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS); }
WellKnownSid LocalSystem() { return WellKnownSid(1, SECURITY_LOCAL_SYSTEM_RID, 0); }

Handle OpenForSecurity(const std::wstring& path, DWORD access) {
  // FILE_FLAG_BACKUP_SEMANTICS opens a folder too; a reparse point is handled as itself.
  return Handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Owner Administrators and, for a folder, the protected list of Administrators and SYSTEM.
std::uint32_t ApplySecurity(const std::wstring& path, bool with_list) {
  WellKnownSid admins = Administrators();
  WellKnownSid system = LocalSystem();
  if (admins.sid == nullptr || system.sid == nullptr) return GetLastError() != 0 ? GetLastError() : ERROR_INVALID_SID;
  Handle handle = OpenForSecurity(path, READ_CONTROL | WRITE_OWNER | (with_list ? WRITE_DAC : 0));
  if (!handle) return GetLastError();
  PACL acl = nullptr;
  if (with_list) {
    EXPLICIT_ACCESSW entries[2] = {};
    PSID sids[2] = {admins.sid, system.sid};
    for (int i = 0; i < 2; ++i) {
      entries[i].grfAccessPermissions = GENERIC_ALL;
      entries[i].grfAccessMode = SET_ACCESS;
      entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
      entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
      entries[i].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
      entries[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
    }
    const DWORD made = SetEntriesInAclW(2, entries, nullptr, &acl);
    if (made != ERROR_SUCCESS) return made;
  }
  // Protected: the user's own entries on the desktop above must not pass down into it.
  const SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | (with_list ? DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION : 0);
  const DWORD set = SetSecurityInfo(handle.get(), SE_FILE_OBJECT, what, admins.sid, nullptr, acl, nullptr);
  if (acl != nullptr) LocalFree(acl);
  return set;
}

}  // namespace

std::uint32_t SecureAdministratorsFolder(const std::wstring& folder) {
  if (!CreateDirectoryW(folder.c_str(), nullptr)) {
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return error;
  }
  return ApplySecurity(folder, true);
}

std::uint32_t SetAdministratorsOwner(const std::wstring& path) { return ApplySecurity(path, false); }

std::uint32_t OwnedByAdministratorsOrSystem(const std::wstring& path, bool& trusted) {
  Handle handle = OpenForSecurity(path, READ_CONTROL);
  if (!handle) return GetLastError();
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                     nullptr, nullptr, &descriptor);
  if (read != ERROR_SUCCESS) return read;
  WellKnownSid admins = Administrators();
  WellKnownSid system = LocalSystem();
  const bool is_trusted = owner != nullptr && ((admins.sid != nullptr && EqualSid(owner, admins.sid)) ||
                                               (system.sid != nullptr && EqualSid(owner, system.sid)));
  LocalFree(descriptor);
  trusted = is_trusted;
  return 0;
}
