// The running system's facts as the Wine prefix answers them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/admin_security_win.h"
#include "platform/privileges_win.h"
#include "platform/process_bits_win.h"
#include "platform/system_info_win.h"
#include "platform/text.h"
#include "tests/support/windows_version_win.h"

namespace {

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(SystemInfoWin, FoldersOfThePrefixExist) {
  SystemInfo info = BuildSystemInfo();
  for (std::size_t i = 0; i < kFolderCount; ++i) {
    // Quick Launch is a folder that only a browser installation creates.
    if (i == kFolderQuickLaunch) continue;
    EXPECT_TRUE(IsFolder(info.folders[i])) << "folder " << i << ": " << Narrow(info.folders[i]);
  }
  EXPECT_EQ(info.folders[kFolderQuickLaunch],
            info.folders[kFolderAppData] + L"\\Microsoft\\Internet Explorer\\Quick Launch");
  EXPECT_TRUE(IsFolder(info.quarantine_folder)) << "the quarantine folder is created";
  EXPECT_EQ(info.quarantine_folder, info.folders[kFolderDesktop] + L"\\OX_Quarantine");
  EXPECT_EQ(info.debug_log_path, info.quarantine_folder + L"\\debug.log");
  EXPECT_EQ(info.hive_paths[kHiveSoftware], info.folders[kFolderSystem] + L"\\config\\SOFTWARE");
  EXPECT_EQ(info.hive_paths[kHiveNtUser], info.folders[kFolderProfile] + L"\\NTUSER.DAT");
  EXPECT_EQ(info.system_drive, L"C:");
  EXPECT_EQ(info.system_root_text, L"%SystemRoot%");
  EXPECT_EQ(info.system32_text, L"%SystemRoot%\\system32");
}

// The elevated undo writes what the folder's manifests name, so no ordinary process may write
// there: Administrators and SYSTEM only, passed down to its files, nothing inherited from the
// desktop. Wine keeps no access lists of files, so the list is checked as the program builds and
// sets it, and the folder as the start leaves it: an existing one keeps its files.
TEST(SystemInfoWin, TheQuarantineFolderBelongsToAdministratorsAndSystemOnly) {
  const std::wstring sddl = AdministratorsFolderSddl();
  SCOPED_TRACE(Narrow(sddl));
  EXPECT_EQ(sddl.rfind(L"O:BAD:P", 0), 0u) << "owned by the Administrators, nothing passed down from above";
  std::size_t entries = 0;
  for (std::size_t at = sddl.find(L"(A;"); at != std::wstring::npos; at = sddl.find(L"(A;", at + 1)) ++entries;
  EXPECT_EQ(entries, 2u);
  EXPECT_NE(sddl.find(L"(A;OICI;GA;;;BA)"), std::wstring::npos);
  EXPECT_NE(sddl.find(L"(A;OICI;GA;;;SY)"), std::wstring::npos);

  SystemInfo info = BuildSystemInfo();
  ASSERT_TRUE(IsFolder(info.quarantine_folder));
  const std::wstring kept = info.quarantine_folder + L"\\earlier.vir";
  HANDLE file = CreateFileW(kept.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(SecureAdministratorsFolder(info.quarantine_folder), 0u) << "an existing folder gets the list";
  info = BuildSystemInfo();
  EXPECT_NE(GetFileAttributesW(kept.c_str()), INVALID_FILE_ATTRIBUTES) << "the folder's files stay";
  DeleteFileW(kept.c_str());
}

TEST(SystemInfoWin, PathMacrosResolveToExistingFolders) {
  SystemInfo info = BuildSystemInfo();
  PathMacros macros;
  BuildPathMacros(info, macros);
  ASSERT_EQ(macros.size(), 8u);
  // The 64-bit folder in either build, also for the 32-bit program under WOW64.
  EXPECT_EQ(macros[L"@@PROGRAMFILES@@"], L"C:\\Program Files");
  EXPECT_EQ(macros[L"@@PROGRAMFILESX86@@"], L"C:\\Program Files (x86)");
  for (const auto& [macro, path] : macros) {
    std::wstring folder = path.size() == 2 ? path + L"\\" : path;  // "C:" is the drive's root
    EXPECT_TRUE(IsFolder(folder)) << Narrow(macro) << " -> " << Narrow(path);
  }
}

TEST(SystemInfoWin, OsFactsOfA64BitSystem) {
  SystemInfo info = BuildSystemInfo();
  EXPECT_EQ(info.os_id, 5u);  // the prefix reports Windows 7 SP1
  EXPECT_TRUE(info.is_64bit);
#ifdef _WIN64
  EXPECT_TRUE(info.is_x64_process);
  EXPECT_TRUE(RunningProcessBits().process_64bit);
  EXPECT_FALSE(RunningProcessBits().wow64);
#else
  // The 32-bit build runs as a WOW64 process on the 64-bit system.
  EXPECT_FALSE(info.is_x64_process);
  EXPECT_FALSE(RunningProcessBits().process_64bit);
  EXPECT_TRUE(RunningProcessBits().wow64);
#endif
  EXPECT_TRUE(info.is_admin);
  EXPECT_TRUE(IsAdmin());
  EXPECT_EQ(info.process_id, GetCurrentProcessId());
  EXPECT_FALSE(info.user_name.empty());
  EXPECT_EQ(info.safe_boot, 0);
  std::uint32_t os_id = 0;
  EXPECT_EQ(OsDescription(os_id), L"Windows 7 (6.1.7601 Service Pack 1) 64 bits version");
  EXPECT_EQ(os_id, 5u);
}

std::wstring EnvironmentText(const wchar_t* name) {
  wchar_t value[256] = {};
  DWORD length = GetEnvironmentVariableW(name, value, 256);
  return length > 0 && length < 256 ? std::wstring(value) : std::wstring();
}

// Run by the next test only, in a copy of this program that Wine runs as another Windows version:
// the description and the id of the OS table's row for that version.
TEST(SystemInfoAsVersion, DISABLED_DescribesTheVersionItRunsAs) {
  const std::wstring expected = EnvironmentText(L"OX_EXPECT_OS");
  ASSERT_FALSE(expected.empty()) << "started without OX_EXPECT_OS";
  std::uint32_t os_id = 0;
  EXPECT_EQ(OsDescription(os_id), expected);
  EXPECT_EQ(std::to_wstring(os_id), EnvironmentText(L"OX_EXPECT_OS_ID"));
  EXPECT_EQ(std::to_wstring(BuildSystemInfo().os_id), EnvironmentText(L"OX_EXPECT_OS_ID"));
}

// Each workstation row of the OS table that Wine can play, as the system reports it on that version
// (Windows 7 is the prefix's own: OsFactsOfA64BitSystem).
TEST(SystemInfoWin, TheOsTableFollowsTheVersionTheSystemReports) {
  struct Case {
    const wchar_t* version;
    const wchar_t* description;
    std::uint32_t os_id;
  } const cases[] = {
      {L"winxp", L"Windows XP (5.1.2600 Service Pack 3) 64 bits version", 2},
      {L"vista", L"Windows Vista (6.0.6002 Service Pack 2) 64 bits version", 4},
      // No service pack: the description's fixed format keeps the space before its empty text.
      {L"win8", L"Windows 8 (6.2.9200 ) 64 bits version", 8},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_TRUE(RunTestAs(c.version, L"SystemInfoAsVersion.DISABLED_DescribesTheVersionItRunsAs",
                          {{L"OX_EXPECT_OS", c.description}, {L"OX_EXPECT_OS_ID", std::to_wstring(c.os_id)}}, why))
        << why;
  }
}

TEST(SystemInfoWin, DrivesWithoutTheHostRoot) {
  SystemInfo info = BuildSystemInfo();
  ASSERT_FALSE(info.local_drives.empty());
  std::wstring names = JoinDriveNames(info);
  EXPECT_NE(names.find(L"C:"), std::wstring::npos);
  EXPECT_EQ(names.find(L"Z:"), std::wstring::npos) << "the harness removes the host's root drive";
  for (const DriveInfo& drive : info.local_drives) {
    EXPECT_EQ(drive.name.size(), 2u);
    EXPECT_NE(drive.type, static_cast<std::uint32_t>(DRIVE_UNKNOWN));
    EXPECT_NE(drive.type, static_cast<std::uint32_t>(DRIVE_NO_ROOT_DIR));
  }
  EXPECT_EQ(info.local_drives[0].name, L"C:");
  EXPECT_EQ(info.local_drives[0].type, static_cast<std::uint32_t>(DRIVE_FIXED));
  EXPECT_FALSE(info.local_drives[0].device_path.empty());
}

TEST(SystemInfoWin, StartDeletesThePreviousDebugLog) {
  SystemInfo first = BuildSystemInfo();
  HANDLE file = CreateFileW(first.debug_log_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  SystemInfo second = BuildSystemInfo();
  EXPECT_EQ(GetFileAttributesW(second.debug_log_path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(SystemInfoWin, AnotherInstallationCreatesNothing) {
  SystemInfo info = BuildSystemInfoForDrive(L"D:");
  EXPECT_EQ(info.folders[kFolderSystem], L"D:\\windows\\system32");
  EXPECT_EQ(info.hive_paths[kHiveSystem], L"D:\\windows\\system32\\config\\SYSTEM");
  EXPECT_TRUE(info.quarantine_folder.empty());
  EXPECT_TRUE(info.debug_log_path.empty());
  EXPECT_EQ(info.install_drive, L"D:");
  // The running system's facts.
  EXPECT_EQ(info.os_id, 5u);
  EXPECT_EQ(info.process_id, GetCurrentProcessId());
  EXPECT_FALSE(info.local_drives.empty());
}

TEST(SystemInfoWin, ExpandEnvironment) {
  EXPECT_EQ(ExpandEnvironment(L"%SYSTEMDRIVE%"), L"C:");
  EXPECT_EQ(ExpandEnvironment(L"%OX_NO_SUCH_VARIABLE%\\x"), L"%OX_NO_SUCH_VARIABLE%\\x");
  EXPECT_EQ(ExpandEnvironment(L""), L"");
}

TEST(Privileges, OnlyTakeOwnershipReturnsTheUser) {
  EXPECT_FALSE(EnablePrivilege(L"SeDebugPrivilege"));
  EXPECT_FALSE(EnablePrivilege(L"SeNoSuchPrivilege"));
  OwnerSid owner = EnablePrivilege(L"SeTakeOwnershipPrivilege");
  ASSERT_TRUE(owner);
  ASSERT_NE(owner.sid(), nullptr);
  EXPECT_TRUE(IsValidSid(owner.sid()));

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  alignas(8) BYTE buffer[1024];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size));
  CloseHandle(token);
  EXPECT_TRUE(EqualSid(owner.sid(), reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid));
}

}  // namespace
