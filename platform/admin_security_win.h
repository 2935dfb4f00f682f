#pragma once
// The security of the program's own quarantine folder and run manifests: owned by the
// Administrators group, readable and writable by Administrators and SYSTEM only. The elevated
// undo writes wherever a manifest points, so nothing an unelevated process can plant may steer it.
#include <cstdint>
#include <string>

// Creates the folder when missing, with an access list of Administrators and SYSTEM (full
// control, inherited by every file and folder inside) that nothing above it adds to; an existing
// folder keeps its files but gets that list and the Administrators group as its owner. 0, or the
// Windows error of the step that failed.
std::uint32_t SecureAdministratorsFolder(const std::wstring& folder);

// The security SecureAdministratorsFolder gives a folder, as SDDL ("O:BAD:P(A;OICI;GA;;;BA)...");
// empty when it cannot be built.
std::wstring AdministratorsFolderSddl();

// Makes the Administrators group the owner of a file the program just created, so that it reads
// as the program's own whatever owner the system gives new files. 0 or the Windows error.
std::uint32_t SetAdministratorsOwner(const std::wstring& path);

// The owner of a file as a SID string ("S-1-5-32-544"). 0, or the error of reading it (`sid`
// untouched).
std::uint32_t FileOwnerSid(const std::wstring& path, std::wstring& sid);

// The owner that files this process creates in `folder` get, read from a probe file made and
// removed at once: the Administrators group for an elevated process of Vista and later, the
// account itself where the system gives new files their creator as owner (Windows 2000 to 2003
// with that policy, where an administrator's every process is elevated anyway). 0 or the error.
std::uint32_t OwnerOfNewFiles(const std::wstring& folder, std::wstring& sid);

// Whether a file of that owner may steer the elevated program: the Administrators group, SYSTEM,
// or the owner this process's own new files get (`own_files_owner`, empty when unknown). An
// ordinary process of the same user under UAC gives its files the user's own SID, which is none of
// these.
bool TrustedOwner(const std::wstring& owner, const std::wstring& own_files_owner);
