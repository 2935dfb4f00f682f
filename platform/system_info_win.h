#pragma once
// The Windows side of SystemInfo: what the running system answers.
#include <cstdint>
#include <string>

#include "platform/system_info.h"

// The running system. Creates the quarantine folder and deletes the previous run's debug log.
SystemInfo BuildSystemInfo();
// Another installation on a drive ("D:"): its system folder and hive files; the OS facts, the user
// and the drive list are the running system's. Creates and deletes nothing.
SystemInfo BuildSystemInfoForDrive(const std::wstring& drive);
// Rebuilds local_drives: every letter whose type is known and has a root directory, in order.
void ListDrives(SystemInfo& info);
// ExpandEnvironmentStringsW; the text itself when expansion fails.
std::wstring ExpandEnvironment(const std::wstring& text);
// "Windows 7 (6.1.7601 Service Pack 1) 64 bits version"; sets os_id when the version is known and
// leaves it unchanged otherwise.
std::wstring OsDescription(std::uint32_t& os_id);
// Wow64DisableWow64FsRedirection, looked up at run time: Windows 2000 and 32-bit XP lack it (and
// redirect nothing). True when the calling thread's redirection is now off; `saved_value` then holds
// what RevertFsRedirection needs to turn it back on.
bool DisableFsRedirection(void*& saved_value);
// Wow64RevertWow64FsRedirection with the value its matching switch-off stored.
bool RevertFsRedirection(void* saved_value);
// The calling thread's token is a member of the built-in Administrators group.
bool IsAdmin();
