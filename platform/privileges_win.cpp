/*
 * Adjusts the process token's privileges and the security of process objects. EnablePrivilege can
 * yield the OwnerSid that TakeOwnProcess needs, so it runs first for that purpose;
 * ProtectOwnProcess needs no owner and reports a Win32 error code.
 */
#include "platform/privileges_win.h"

#include <aclapi.h>

#include <cwchar>

#include "platform/handles_win.h"

OwnerSid EnablePrivilege(const wchar_t* name) {
  OwnerSid result;
  Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return result;
  TOKEN_PRIVILEGES privileges = {};
  // Privileges are named by a locally assigned LUID, looked up here on this system.
  if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) return result;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  SetLastError(ERROR_SUCCESS);
  // AdjustTokenPrivileges succeeds with ERROR_NOT_ALL_ASSIGNED when the token lacks the privilege.
  bool enabled = AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) &&
                 GetLastError() == ERROR_SUCCESS;
  if (enabled && std::wcscmp(name, L"SeTakeOwnershipPrivilege") == 0) {
    constexpr DWORD kBlockSize = 16384;
    auto block = std::make_unique<std::uint8_t[]>(kBlockSize);
    DWORD returned = 0;
    if (GetTokenInformation(token.get(), TokenUser, block.get(), kBlockSize, &returned)) {
      // The SID pointer inside TOKEN_USER points into this same block. Moving the unique_ptr keeps
      // the address, so the pointer stays valid; copying the bytes elsewhere would not keep it so.
      result.block = std::move(block);
    }
  }
  return result;
}

void TakeOwnProcess(std::uint32_t process_id, const OwnerSid& owner) {
  if (!owner) return;
  // Only a process that may be opened with these rights is changed.
  if (!Handle(OpenProcess(WRITE_OWNER | WRITE_DAC | READ_CONTROL, FALSE, process_id))) return;

  // A header with no entries. A present but empty list grants nothing, whereas a null list would
  // grant everyone full access.
  ACL empty_acl;
  if (!InitializeAcl(&empty_acl, sizeof(empty_acl), ACL_REVISION)) return;
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)) return;
  // The descriptor stores only pointers, so the owner's block and empty_acl must outlive its use
  // below.
  if (!SetSecurityDescriptorOwner(&descriptor, owner.sid(), FALSE)) return;
  if (!SetSecurityDescriptorDacl(&descriptor, TRUE, &empty_acl, FALSE)) return;
  if (!IsValidSecurityDescriptor(&descriptor)) return;
  SetKernelObjectSecurity(GetCurrentProcess(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          &descriptor);
}

std::uint32_t ProtectOwnProcess(std::uint32_t process_id) {
  Handle process(OpenProcess(WRITE_DAC, FALSE, process_id));
  // The return value is read before the handle's destructor runs, so closing cannot disturb the
  // error code.
  if (!process) return GetLastError();

  SID_IDENTIFIER_AUTHORITY world_authority = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!AllocateAndInitializeSid(&world_authority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
    return GetLastError();
  }
  EXPLICIT_ACCESSW deny = {};
  deny.grfAccessPermissions = PROCESS_TERMINATE;
  deny.grfAccessMode = DENY_ACCESS;
  deny.grfInheritance = NO_INHERITANCE;
  deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  deny.Trustee.TrusteeType = TRUSTEE_IS_USER;
  // With TRUSTEE_IS_SID this field carries the SID pointer, not a name.
  deny.Trustee.ptstrName = static_cast<LPWSTR>(everyone);

  PACL acl = nullptr;
  // With no old list to merge, the new one holds just this entry.
  DWORD result = SetEntriesInAclW(1, &deny, nullptr, &acl);
  if (result == ERROR_SUCCESS) {
    // Only the access list is flagged, so the null owner and group are ignored and stay unchanged.
    result = SetSecurityInfo(process.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                             nullptr);
    LocalFree(acl);
  }
  // The SID comes from AllocateAndInitializeSid and needs FreeSid, while the list above needs
  // LocalFree.
  FreeSid(everyone);
  return result;
}
