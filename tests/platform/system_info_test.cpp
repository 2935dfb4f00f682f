/*
 * Checks the platform facts that can be computed from plain arguments: version numbers to a name
 * and id, the description text, path macros, drive names, and the paths of a Windows installation
 * on another drive. Each test passes literals or a SystemInfo filled by hand and compares the
 * result with literal text. Two of them call the same function twice on one object, because the
 * second call has to replace what the first one left there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_info.h"

namespace {

// The product type matters only for some versions: 5.0 gives the same name for types 1 and 3,
// while 6.0 gives Vista (id 4) for type 1 and Server 2008 (id 6) for type 3. A version without a
// row of its own yields an empty name and id 0. The ids do not follow the version numbers, so they
// cannot be compared to find the newer system.
TEST(SystemInfo, OsFromVersionTable) {
  struct Case {
    std::uint32_t major, minor, product_type;
    const wchar_t* name;
    std::uint32_t os_id;
  };
  const Case cases[] = {
      {5, 0, 1, L"Windows 2000", 1},
      {5, 0, 3, L"Windows 2000", 1},
      {5, 1, 1, L"Windows XP", 2},
      {5, 2, 3, L"Windows XP 64 / Windows Home Server / Windows Server 2003", 3},
      {6, 0, 1, L"Windows Vista", 4},
      {6, 0, 3, L"Windows Server 2008", 6},
      {6, 1, 1, L"Windows 7", 5},
      {6, 1, 2, L"Windows Server 2008 R2", 7},
      {6, 2, 1, L"Windows 8", 8},
      {6, 2, 3, L"", 0},  // a 6.2 server is not recognised
      {6, 3, 1, L"", 0},
      {10, 0, 1, L"", 0},
  };
  for (const Case& c : cases) {
    OsVersionName known = OsFromVersion(c.major, c.minor, c.product_type);
    EXPECT_EQ(known.name, c.name) << c.major << "." << c.minor << " type " << c.product_type;
    EXPECT_EQ(known.os_id, c.os_id) << c.major << "." << c.minor << " type " << c.product_type;
  }
}

TEST(SystemInfo, OsNames) {
  // These names are a separate set from those of OsFromVersion: id 5 is "Windows Seven" here and
  // "Windows 7" there. Ids 0 and 9 lie just outside the known range 1 to 8 and both read "NONE".
  const wchar_t* names[] = {L"NONE", L"Windows 2000", L"Windows XP", L"Windows Server 2003", L"Windows Vista",
                            L"Windows Seven", L"Windows Server 2008", L"Windows Server 2008 R2", L"Windows Eight",
                            L"NONE"};
  for (std::uint32_t id = 0; id < 10; ++id) EXPECT_EQ(OsName(id), names[id]) << id;
}

TEST(SystemInfo, DescriptionAndBitText) {
  // The leading space belongs to the bit text, because FormatOsDescription puts nothing between
  // the closing bracket and that text.
  EXPECT_EQ(BitText(false), L" 32 bits version");
  EXPECT_EQ(BitText(true), L" 64 bits version");
  EXPECT_EQ(FormatOsDescription(L"Windows XP", 5, 1, 2600, L"Service Pack 3", L" 32 bits version"),
            L"Windows XP (5.1.2600 Service Pack 3) 32 bits version");
  // An over-long service-pack text is cut, never overflows.
  std::wstring huge(1000, L'x');
  EXPECT_LE(FormatOsDescription(L"Windows 7", 6, 1, 7601, huge, L"").size(), 259u);
}

TEST(SystemInfo, PathMacrosAndDriveNames) {
  SystemInfo info;
  info.folders[kFolderWindows] = L"C:\\Windows";
  info.folders[kFolderSystem] = L"C:\\Windows\\system32";
  info.folders[kFolderSystemX86] = L"C:\\Windows\\SysWOW64";
  info.folders[kFolderAppData] = L"C:\\Users\\u\\AppData\\Roaming";
  info.folders[kFolderLocalAppData] = L"C:\\Users\\u\\AppData\\Local";
  info.folders[kFolderProgramFiles] = L"C:\\Programme";
  info.folders[kFolderProgramFilesX86] = L"C:\\Programme (x86)";
  info.system_drive = L"C:";
  // One key has to be overwritten and one left alone. The build writes eight macros, so with
  // @@OTHER@@ the map holds nine.
  PathMacros macros = {{L"@@WIN@@", L"stale"}, {L"@@OTHER@@", L"kept"}};
  BuildPathMacros(info, macros);
  // Counted before the lookups, because [] on a standard map inserts a missing key and would hide
  // its absence.
  EXPECT_EQ(macros.size(), 9u);
  EXPECT_EQ(macros[L"@@PROGRAMFILES@@"], L"C:\\Programme");
  EXPECT_EQ(macros[L"@@PROGRAMFILESX86@@"], L"C:\\Programme (x86)");
  // A 32-bit process on 64-bit Windows: the shell's Program Files is the x86 one.
  info.folders[kFolderProgramFiles] = L"C:\\Programme (x86)";
  // Both shell folders now name the x86 path, so only native_program_files can supply the expected
  // value; while it was empty, the shell's folder was used.
  info.native_program_files = L"C:\\Programme";
  BuildPathMacros(info, macros);
  EXPECT_EQ(macros[L"@@PROGRAMFILES@@"], L"C:\\Programme");
  EXPECT_EQ(macros[L"@@WIN@@"], L"C:\\Windows");
  EXPECT_EQ(macros[L"@@SYS32@@"], L"C:\\Windows\\system32");
  EXPECT_EQ(macros[L"@@SYSWOW64@@"], L"C:\\Windows\\SysWOW64");
  EXPECT_EQ(macros[L"@@APPDATA@@"], L"C:\\Users\\u\\AppData\\Roaming");
  EXPECT_EQ(macros[L"@@LOCALAPPDATA@@"], L"C:\\Users\\u\\AppData\\Local");
  EXPECT_EQ(macros[L"@@SYSDRV@@"], L"C:");
  EXPECT_EQ(macros[L"@@OTHER@@"], L"kept");

  info.local_drives = {{L"C:", L"", 3}, {L"D:", L"", 5}, {L"E:", L"", 2}};
  // Joined in list order without a separator, and no drive is left out for its type.
  EXPECT_EQ(JoinDriveNames(info), L"C:D:E:");
}

TEST(SystemInfo, AnotherInstallationOnADrive) {
  SystemInfo info;
  // Folders of the running system, set first to show that filling in another installation clears
  // them.
  info.folders[kFolderDesktop] = L"C:\\Users\\u\\Desktop";
  info.quarantine_folder = L"C:\\Users\\u\\Desktop\\OX_Quarantine";
  FillInstallationPaths(info, L"D:", L"D:\\windows\\system32");
  EXPECT_EQ(info.folders[kFolderSystem], L"D:\\windows\\system32");
  // The Windows folder is the given system folder without its last part, and the hive paths are
  // built below that system folder.
  EXPECT_EQ(info.folders[kFolderWindows], L"D:\\windows");
  EXPECT_EQ(info.hive_paths[kHiveSystem], L"D:\\windows\\system32\\config\\SYSTEM");
  EXPECT_EQ(info.hive_paths[kHiveDefault], L"D:\\windows\\system32\\config\\DEFAULT");
  EXPECT_EQ(info.hive_paths[kHiveNtUser], L"");
  EXPECT_EQ(info.folders[kFolderDesktop], L"");
  EXPECT_EQ(info.install_drive, L"D:");
  // A second drive with another folder name shows that the paths come from the arguments and that
  // nothing of D: remains.
  FillInstallationPaths(info, L"E:", L"E:\\WINNT\\system32");
  EXPECT_EQ(info.folders[kFolderWindows], L"E:\\WINNT");
  EXPECT_EQ(info.hive_paths[kHiveSoftware], L"E:\\WINNT\\system32\\config\\SOFTWARE");
  EXPECT_EQ(info.system_drive, L"");
  EXPECT_EQ(info.quarantine_folder, L"");
  EXPECT_EQ(info.system32_text, L"%SystemRoot%\\system32");
}

// A Windows 2000 on another drive lives in \WINNT: found there when only that tree has the hive.
TEST(SystemInfo, InstallationSystemFolderTable) {
  struct Case {
    const char* tree;
    std::vector<std::wstring> files;
    const wchar_t* system;
  };
  const Case cases[] = {
      {"Windows XP or later", {L"D:\\windows\\system32\\config\\SYSTEM"}, L"D:\\windows\\system32"},
      {"Windows 2000", {L"D:\\WINNT\\system32\\config\\SYSTEM"}, L"D:\\WINNT\\system32"},
      {"both: the later one first",
       {L"D:\\WINNT\\system32\\config\\SYSTEM", L"D:\\windows\\system32\\config\\SYSTEM"},
       L"D:\\windows\\system32"},
      {"a WINNT folder without hives", {L"D:\\WINNT\\system32\\kernel32.dll"}, L"D:\\windows\\system32"},
      {"nothing", {}, L"D:\\windows\\system32"},
  };
  for (const Case& c : cases) {
    // Compares exactly, so the function has to ask for the hive in this very spelling, "windows"
    // in small letters and "WINNT" in capitals.
    const auto exists = [&](const std::wstring& path) {
      for (const std::wstring& file : c.files) {
        if (file == path) return true;
      }
      return false;
    };
    EXPECT_EQ(InstallationSystemFolder(L"D:", exists), c.system) << c.tree;
  }
  // Without a way to ask for files the answer is the same default as when nothing is found.
  EXPECT_EQ(InstallationSystemFolder(L"D:", nullptr), L"D:\\windows\\system32");
}

}  // namespace
