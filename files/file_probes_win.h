#pragma once
// Small probes of files and folders that scanners everywhere use, and the owner and access-list
// reset done before a protected file is rewritten.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report/file_record.h"

// True when the path cannot be opened for reading without sharing because access is denied (5)
// or the file cannot be accessed (1920): what a rootkit or a running malware does to its file.
// Any other failure (2, a missing path; 32, a file open elsewhere) is no lock. `attributes` gets
// the path's attributes (INVALID_FILE_ATTRIBUTES when unreadable), `error` the open's error (0 when
// it opened). Folders are probed too.
bool IsLockedPath(const std::wstring& path, std::uint32_t& attributes, std::uint32_t& error);

// True when the file opens for reading without sharing (the handle is closed at once).
bool CanOpenForRead(const std::wstring& path);

// Sets the record's is_file from its path's attributes (exists and is not a directory) and returns it.
bool SetIsFileFlag(FileRecord& record);

// Makes `owner` the path's owner, then gives it an empty access list of its own that keeps what the
// parent folder passes down (the parent's entries let administrators write it again). True only
// when both changes were made; false at once without an owner. A junction or link is changed
// itself, never what it points to.
bool ResetFileSecurity(const std::wstring& path, PSID owner);

// The owner and access list of the path itself (a junction or link, not its target) as SDDL;
// false when they cannot be read.
bool ReadPathSecurityText(const std::wstring& path, std::wstring& sddl);
// Puts the owner and access list of `sddl` back on the path itself. 0, ERROR_INVALID_DATA for text
// that is no descriptor, or the Windows error.
std::uint32_t PutPathSecurityBack(const std::wstring& path, const std::wstring& sddl);

// Appends one record per entry of `folder` (its files, or its subfolders when `want_folders`),
// in the order the platform lists them. `pattern_suffix` is appended to "folder\*" (".sys" lists
// "*.sys"); a non-empty `name_filter` keeps names containing it, letter case ignored. Each record
// gets name, path, is_folder and the locked, attributes and last_error of IsLockedPath. False when
// the folder cannot be listed (nothing appended then).
bool ListFolderEntries(const std::wstring& folder, const std::wstring& name_filter,
                       const std::wstring& pattern_suffix, bool want_folders, std::vector<FileRecord>& records);
