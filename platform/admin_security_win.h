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

// Makes the Administrators group the owner of a file the program just created, so that it reads
// as the program's own whatever owner the system gives new files. 0 or the Windows error.
std::uint32_t SetAdministratorsOwner(const std::wstring& path);

// Whether the file's owner is the Administrators group or SYSTEM. 0 with `trusted` set, or the
// error of reading the owner (`trusted` untouched).
std::uint32_t OwnedByAdministratorsOrSystem(const std::wstring& path, bool& trusted);
