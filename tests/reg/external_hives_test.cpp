// The portable decisions of the scan of other installations' hives: which drives are read, how the
// other installation's paths land on its own drive, labels, profile hives, folders and shell fixes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reg/external_hives.h"
#include "reg/shell_values.h"

namespace {

// system_drive is the drive of the running system, which must not be treated as another
// installation.
struct DriveCase {
  DriveInfo drive;
  std::wstring system_drive;
  bool examined;
};

// A drive is examined if it is fixed or removable, isn't the running system's own and isn't a
// floppy. The floppy rows have the same type as the accepted E:, so the type alone can't rule them
// out.
TEST(ExternalHives, DriveSelection) {
  const DriveCase cases[] = {
      {{L"D:", L"\\Device\\HarddiskVolume2", kDriveFixed}, L"C:", true},
      {{L"E:", L"\\Device\\HarddiskVolume3", kDriveRemovable}, L"C:", true},
      {{L"C:", L"\\Device\\HarddiskVolume1", kDriveFixed}, L"C:", false},
      {{L"c:", L"\\Device\\HarddiskVolume1", kDriveFixed}, L"C:", false},  // the system drive in any case
      {{L"D:", L"\\Device\\HarddiskVolume1", kDriveFixed}, L"D:", false},  // a system on D: skips D:
      {{L"A:", L"\\Device\\Floppy0", kDriveRemovable}, L"C:", false},
      {{L"B:", L"\\Device\\FLOPPY1", kDriveRemovable}, L"C:", false},
      {{L"F:", L"\\Device\\CdRom0", 5}, L"C:", false},
      {{L"N:", L"\\Device\\LanmanRedirector\\;N:0\\server\\share", 4}, L"C:", false},
      {{L"R:", L"\\Device\\Ramdisk", 6}, L"C:", false},
      {{L"G:", L"", kDriveFixed}, L"C:", true},  // a failed device query does not skip the drive
  };
  for (const DriveCase& c : cases) {
    EXPECT_EQ(ExamineExternalDrive(c.drive, c.system_drive), c.examined) << c.drive.name << " " << c.drive.device_path;
  }
}

// Swaps the drive letter and keeps the rest of the path unchanged, whichever letter it had: on D:,
// both "c:\windows\..." and "F:\Tools\a.exe" land on D:. Text without a colon in second place,
// such as "ab.exe" or a network path, comes back as it was.
TEST(ExternalHives, PathsLandOnTheInstallationsDrive) {
  struct Case {
    const wchar_t* drive;
    const wchar_t* path;
    const wchar_t* mapped;
  };
  const Case cases[] = {
      {L"E:", L"C:\\Temp\\x.exe", L"E:\\Temp\\x.exe"},
      {L"D:", L"c:\\windows\\system32\\userinit.exe", L"D:\\windows\\system32\\userinit.exe"},
      {L"D:", L"F:\\Tools\\a.exe", L"D:\\Tools\\a.exe"},
      {L"D:", L"C:", L"C:"},    // too short to carry a folder
      {L"D:", L"x", L"x"},
      {L"D:", L"", L""},
      {L"D:", L"ab.exe", L"ab.exe"},  // no drive to replace
      {L"D:", L"\\\\server\\share\\a.exe", L"\\\\server\\share\\a.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(MapPathToDrive(c.drive, c.path), c.mapped) << c.path;
}

TEST(ExternalHives, LabelsViewsAndProfileHives) {
  EXPECT_EQ(ExternalUserLabel(L"D:", L"John"), L"D:John");
  // Without a user name the label is the drive alone, as on the rows from the machine's hives.
  EXPECT_EQ(ExternalUserLabel(L"D:", L""), L"D:");

  // The view follows from the key path, compared without regard to case: a path that starts with
  // Wow6432Node and goes on below it gives 0x200, the others here 0x100.
  EXPECT_EQ(ExternalKeyView(L"\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"), 0x200u);
  EXPECT_EQ(ExternalKeyView(L"\\wow6432node\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon"), 0x200u);
  EXPECT_EQ(ExternalKeyView(L"\\Microsoft\\Windows\\CurrentVersion\\Run"), 0x100u);
  EXPECT_EQ(ExternalKeyView(L"\\Software\\Wow6432Node"), 0x100u);  // only a key below it

  // The input is a raw folder listing, so the two dot entries and the empty name are dropped and
  // the order is kept. The paths are only composed; whether a hive exists shows when the scan
  // tries to open it.
  EXPECT_EQ(ProfileHivePaths(L"D:\\Users", {L".", L"..", L"John", L"Public", L""}),
            (std::vector<std::wstring>{L"D:\\Users\\John\\NTUSER.DAT", L"D:\\Users\\Public\\NTUSER.DAT"}));
  EXPECT_TRUE(ProfileHivePaths(L"D:\\Users", {}).empty());
}

// Paths are compared without regard to case, and the first spelling stays in its place. Of the
// four calls, the second and fourth repeat SOFTWARE, which leaves two paths.
TEST(ExternalHives, EachHiveListedOnce) {
  std::vector<std::wstring> hives;
  AddExternalHive(hives, L"D:\\windows\\system32\\config\\SOFTWARE");
  AddExternalHive(hives, L"D:\\WINDOWS\\system32\\config\\software");
  AddExternalHive(hives, L"D:\\windows\\system32\\config\\SYSTEM");
  AddExternalHive(hives, L"D:\\windows\\system32\\config\\SOFTWARE");
  EXPECT_EQ(hives, (std::vector<std::wstring>{L"D:\\windows\\system32\\config\\SOFTWARE",
                                              L"D:\\windows\\system32\\config\\SYSTEM"}));
}

TEST(ExternalHives, FoldersFromTheInstallationsRegistry) {
  SystemInfo installation;
  // A marker that must survive: the name "Startup " with a trailing space, tried at the end, must
  // not overwrite it.
  installation.folders[kFolderStartup] = L"D:\\kept";
  struct Case {
    const wchar_t* name;
    const wchar_t* text;
    FolderIndex folder;
  };
  // Names match as a whole and in any case. "ProgramFilesDir (x86)" and "ProgramFilesDir" share a
  // beginning but must fill different folders.
  const Case cases[] = {
      {L"Common Startup", L"C:\\ProgramData\\Start Menu\\Programs\\Startup", kFolderCommonStartup},
      {L"common appdata", L"C:\\ProgramData", kFolderCommonAppData},
      {L"ProgramFilesDir (x86)", L"C:\\Program Files (x86)", kFolderProgramFilesX86},
      {L"ProgramFilesDir", L"C:\\Program Files", kFolderProgramFiles},
      {L"Local AppData", L"C:\\Users\\John\\AppData\\Local", kFolderLocalAppData},
      {L"Personal", L"C:\\Users\\John\\Documents", kFolderDocuments},
      {L"Start Menu", L"C:\\Users\\John\\Start Menu", kFolderStartMenu},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(ApplyExternalFolderValue(installation, c.name, c.text)) << c.name;
    // The text is stored as the registry has it, still on C:; moving it to the installation's
    // drive is no part of this step.
    EXPECT_EQ(installation.folders[c.folder], c.text) << c.name;
  }
  // One value sets five fields: the Windows folder, three folders derived by adding system32,
  // syswow64 and temp, and the system drive from its first two characters.
  EXPECT_TRUE(ApplyExternalFolderValue(installation, L"SystemRoot", L"C:\\WINNT"));
  EXPECT_EQ(installation.folders[kFolderWindows], L"C:\\WINNT");
  EXPECT_EQ(installation.folders[kFolderSystem], L"C:\\WINNT\\system32");
  EXPECT_EQ(installation.folders[kFolderSystemX86], L"C:\\WINNT\\syswow64");
  EXPECT_EQ(installation.folders[kFolderTemp], L"C:\\WINNT\\temp");
  EXPECT_EQ(installation.system_drive, L"C:");

  // An unknown name must return false and leave the whole folder table as it was, so the table is
  // compared with this snapshot.
  const SystemInfo before = installation;
  EXPECT_FALSE(ApplyExternalFolderValue(installation, L"ProgramFilesDir2", L"X:\\y"));
  EXPECT_FALSE(ApplyExternalFolderValue(installation, L"Startup ", L"X:\\y"));
  EXPECT_EQ(installation.folders, before.folders);
  EXPECT_EQ(installation.folders[kFolderStartup], L"D:\\kept");
}

TEST(ShellValues, FixesOfTheLogonValues) {
  struct Case {
    bool machine;
    bool user;
    const wchar_t* name;
    std::uint32_t view;
    ShellValueAction action;
    const wchar_t* replacement;
  };
  // A user's shell and userinit are removed, while the machine's are replaced with a default.
  // "load" is removed even when neither flag is set, whereas "shell" without a flag is left alone.
  // The view matters for the machine's userinit: 0x100 gets the full path with its trailing comma,
  // 0x200 the bare file name.
  const Case cases[] = {
      {false, true, L"shell", 0x100, ShellValueAction::kRemove, L""},
      {false, true, L"Userinit", 0x100, ShellValueAction::kRemove, L""},
      {true, false, L"Shell", 0x100, ShellValueAction::kReplace, L"Explorer.exe"},
      {true, false, L"load", 0x100, ShellValueAction::kRemove, L""},
      {false, false, L"LOAD", 0x100, ShellValueAction::kRemove, L""},
      {true, false, L"userinit", 0x100, ShellValueAction::kReplace, L"C:\\Windows\\system32\\userinit.exe,"},
      {true, false, L"userinit", 0x200, ShellValueAction::kReplace, L"userinit.exe"},
      {false, false, L"shell", 0x100, ShellValueAction::kNone, L""},
  };
  for (const Case& c : cases) {
    // The system folder passed here is the source of the full path in the userinit replacement.
    ShellValueFix fix = DecideShellValueFix(c.machine, c.user, c.name, c.view, L"C:\\Windows\\system32");
    EXPECT_EQ(fix.action, c.action) << c.name;
    EXPECT_EQ(fix.replacement, c.replacement) << c.name;
  }
  // The whole name has to match, in any case, so "Shell2" is refused although it begins with a
  // known name.
  EXPECT_TRUE(IsShellValueName(L"SHELL"));
  EXPECT_TRUE(IsShellValueName(L"Load"));
  EXPECT_TRUE(IsShellValueName(L"userinit"));
  EXPECT_FALSE(IsShellValueName(L"Shell2"));
  EXPECT_FALSE(IsShellValueName(L"run"));
}

// The whole path goes into the name because every profile's hive is called NTUSER.DAT. The drive
// letter stays too, so Ann's hives on D: and E: get different copies.
TEST(ExternalHives, CopyNamesKeepProfilesApart) {
  EXPECT_EQ(ExternalHiveCopyBase(L"D:\\Users\\John\\NTUSER.DAT"), L"D_Users_John_NTUSER.DAT");
  EXPECT_EQ(ExternalHiveCopyBase(L"D:\\windows\\system32\\config\\SOFTWARE"), L"D_windows_system32_config_SOFTWARE");
  EXPECT_NE(ExternalHiveCopyBase(L"D:\\Users\\Ann\\NTUSER.DAT"), ExternalHiveCopyBase(L"E:\\Users\\Ann\\NTUSER.DAT"));
}

}  // namespace
