#pragma once
// The program's own token and process object: privileges, the owner handed to protected objects,
// and an access list that keeps other processes from terminating it.
#include <windows.h>

#include <cstdint>
#include <memory>

// The token's user information (TOKEN_USER and the SID it points into), kept for the whole run.
struct OwnerSid {
  std::unique_ptr<std::uint8_t[]> block;
  PSID sid() const { return block ? reinterpret_cast<const TOKEN_USER*>(block.get())->User.Sid : nullptr; }
  explicit operator bool() const { return block != nullptr; }
};

inline constexpr const wchar_t* kStartupPrivileges[] = {
    L"SeDebugPrivilege",    L"SeBackupPrivilege",     L"SeRestorePrivilege",
    L"SeSecurityPrivilege", L"SeShutdownPrivilege",   L"SeLoadDriverPrivilege",
    L"SeTakeOwnershipPrivilege",
};

// Enables one privilege in the process token. For "SeTakeOwnershipPrivilege", once enabled, the
// result holds the token's user information; for every other name, and on any failure
// (ERROR_NOT_ALL_ASSIGNED included), the result is empty.
OwnerSid EnablePrivilege(const wchar_t* name);

// Makes the owner the process object's owner with an access list that grants nothing. Does
// nothing when the process cannot be opened for changing its owner and list.
void TakeOwnProcess(std::uint32_t process_id, const OwnerSid& owner);

// Replaces the process's access list with one entry: terminate denied to Everyone. Returns the
// SetSecurityInfo result (ERROR_SUCCESS when the list is in place).
std::uint32_t ProtectOwnProcess(std::uint32_t process_id);
