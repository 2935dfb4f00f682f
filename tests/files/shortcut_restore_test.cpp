// The shortcut restore's decisions: the names that keep their hidden attribute, the attributes it
// sets, where each backed-up folder goes back to, the folders of each category and the drives.
#include "files/shortcut_restore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Listed names count only as a whole and in either case, while .svn also counts inside a longer
// name, as project.SVN-base shows. The dot entries have to be skipped because walking into them
// would lead back to the same folder or its parent, without end.
TEST(ShortcutRestore, SkippedFolderNames) {
  struct Case {
    const wchar_t* name;
    bool skipped;
  };
  const Case cases[] = {
      {L".", true},
      {L"..", true},
      {L"...", false},
      {L".svn", true},
      {L"project.SVN-base", true},
      {L"$Recycle.Bin", true},
      {L"config.msi", true},
      {L"System Volume Information", true},
      {L"RECOVERY", true},
      {L"Recycler", true},
      {L"windows", true},
      {L"WINNT", true},
      {L"winnt", true},
      {L"Program Files", true},
      {L"WINDDK", true},
      // Only the exact names: a user's folder that merely contains one of them is walked.
      {L"Program Files (x86)", false},
      {L"Windows Backup", false},
      {L"WINNT.old", false},
      {L"My Recovery", false},
      {L"Documents", false},
      {L"~work", false},  // the tilde rule is for files
      {L"music.db", false},
      {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSkippedFolderName(c.name), c.skipped) << c.name;
}

// The running system's Windows folder is skipped by its full path, whatever its name; a folder of
// the same name elsewhere is walked unless its name is on the list.
TEST(ShortcutRestore, SkippedWindowsFolderByPath) {
  SystemInfo system;
  // WIN2K is not on the name list, so a skipped row with this name can only come from the path
  // comparison, which ignores case. The D:\WINNT row shows the name rule still working beside it.
  system.folders[kFolderWindows] = L"C:\\WIN2K";
  struct Case {
    const wchar_t* path;
    const wchar_t* name;
    bool skipped;
  };
  const Case cases[] = {
      {L"C:\\WIN2K", L"WIN2K", true},
      {L"c:\\win2k", L"win2k", true},
      {L"D:\\WIN2K", L"WIN2K", false},
      {L"C:\\Data\\WIN2K", L"WIN2K", false},
      {L"D:\\WINNT", L"WINNT", true},
      {L"C:\\Documents", L"Documents", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSkippedFolder(c.path, c.name, system), c.skipped) << c.path;
  SystemInfo unknown;  // an unread Windows folder skips nothing by path
  EXPECT_FALSE(IsSkippedFolder(L"C:\\WIN2K", L"WIN2K", unknown));
}

// Three rules meet here: .ini or .db anywhere in the name, a ~ as the first character, and the
// boot and paging files by their exact names. So songs.dbx is skipped, while ntldr.txt and
// report~1.doc are not. Case is ignored.
TEST(ShortcutRestore, SkippedFileNames) {
  struct Case {
    const wchar_t* name;
    bool skipped;
  };
  const Case cases[] = {
      {L"desktop.ini", true},
      {L"DESKTOP.INI", true},
      {L"Thumbs.db", true},
      {L"thumbcache_32.db", true},
      {L"ehthumbs_vista.db", true},
      {L"notes.ini.bak", true},  // "contains", not "ends with"
      {L"songs.dbx", true},
      {L"NTLDR", true},
      {L"ntdetect.com", true},
      {L"pagefile.sys", true},
      {L"HIBERFIL.SYS", true},
      {L"~setup.tmp", true},
      {L"~$report.docx", true},
      {L"report~1.doc", false},
      {L"ntldr.txt", false},
      {L"letter.doc", false},
      {L"Word.lnk", false},
      {L"photo.jpg", false},
      {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSkippedFileName(c.name), c.skipped) << c.name;
}

// Hidden (0x02) goes, bits that cannot be set go, and normal (0x80) stands only alone. So 0xA2
// loses 0x02 and then 0x80, because archive is beside it, which gives 0x20; 0x12 has nothing left
// and becomes 0x80.
TEST(ShortcutRestore, AttributesWithoutHidden) {
  struct Case {
    std::uint32_t listed;
    std::uint32_t set;
  };
  const Case cases[] = {
      {0x02, 0x80},    // hidden alone: normal
      {0x12, 0x80},    // a hidden folder: the directory bit is not settable
      {0x27, 0x25},    // archive, system, read-only stay
      {0x22, 0x20},    // archive
      {0x82, 0x80},    // normal stays alone
      {0xA2, 0x20},    // normal never beside another attribute
      {0x2822, 0x2020},  // not content-indexed, compressed (0x800) dropped
      {0x4402, 0x80},  // encrypted and reparse point are not settable
      {0x3106, 0x3104},  // not content-indexed, offline, temporary, system
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AttributesWithoutHidden(c.listed), c.set) << std::hex << c.listed;
    // Checked apart from the table, so a row with a wrong expected value cannot let the hidden bit
    // through.
    EXPECT_EQ(AttributesWithoutHidden(c.listed) & 0x2u, 0u);
  }
}

// Gives each folder its own text, F0, F1 and so on, so a result taken from the wrong index does
// not compare equal. The profile gets a real path because some results append a subfolder to it.
SystemInfo Folders() {
  SystemInfo system;
  for (std::size_t i = 0; i < kFolderCount; ++i) system.folders[i] = L"F" + std::to_wstring(i);
  system.folders[kFolderProfile] = L"C:\\Users\\ann";
  return system;
}

// Only the exact texts 1 to 4 have a target; 01 and a 1 with a trailing space have none, so the
// subfolder's name must not be read as a number. Targets 1, 2 and 4 are known folders, while 3 is
// put together from the profile and the taskbar's path below it.
TEST(ShortcutRestore, BackupTargets) {
  const SystemInfo system = Folders();
  struct Case {
    const wchar_t* subfolder;
    std::wstring target;
  };
  const Case cases[] = {
      {L"1", system.folders[kFolderCommonStartMenu]},
      {L"2", system.folders[kFolderQuickLaunch]},
      {L"3", L"C:\\Users\\ann\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar"},
      {L"4", system.folders[kFolderCommonDesktop]},
      {L"5", L""},
      {L"0", L""},
      {L"01", L""},
      {L"1 ", L""},
      {L"", L""},
      {L"Programs", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(BackupTarget(c.subfolder, system), c.target) << c.subfolder;

  // An unknown folder is an empty text and has to give an empty target. For 3, the fixed suffix
  // joined to an empty profile would still look like a path.
  SystemInfo unknown = system;
  unknown.folders[kFolderProfile].clear();
  unknown.folders[kFolderCommonDesktop].clear();
  EXPECT_EQ(BackupTarget(L"3", unknown), L"") << "never a path below the current folder";
  EXPECT_EQ(BackupTarget(L"4", unknown), L"");
}

// The table fixes the order of the categories as well as their contents. The header ids cannot
// stand in for that order: music (312) comes before pictures (311).
TEST(ShortcutRestore, CategoriesInOrderWithTheirFolders) {
  SystemInfo system = Folders();
  // Needed for the Programs row, which expects Program Files (x86) as its second folder.
  system.is_64bit = true;
  struct Expected {
    const wchar_t* log_line;
    std::uint32_t header_id;
    ShortcutFolder counters;
    std::vector<std::wstring> folders;
  };
  const std::wstring profile = system.folders[kFolderProfile];
  auto f = [&](FolderIndex index) { return system.folders[index]; };
  const std::vector<Expected> expected = {
      {L"[Backup] DESKTOP...", 304, kShortcutDesktop, {f(kFolderDesktop), f(kFolderCommonDesktop)}},
      {L"[Backup] QUICK LAUNCH...", 305, kShortcutQuickLaunch, {f(kFolderQuickLaunch)}},
      {L"[Backup] PROGRAMS...", 306, kShortcutPrograms, {f(kFolderProgramFiles), f(kFolderProgramFilesX86)}},
      {L"[Backup] START MENU...", 307, kShortcutStartMenu, {f(kFolderStartMenu), f(kFolderCommonStartMenu)}},
      {L"[Backup] MYDOCS...", 308, kShortcutDocuments, {f(kFolderDocuments), f(kFolderCommonDocuments)}},
      {L"[Backup] FAVORITES...", 309, kShortcutFavorites, {f(kFolderFavorites)}},
      {L"[Backup] MUSIC...", 312, kShortcutMusic, {f(kFolderMusic)}},
      {L"[Backup] PICTURES...", 311, kShortcutPictures, {f(kFolderPictures)}},
      {L"[Backup] VIDEOS...", 313, kShortcutVideos, {f(kFolderVideos)}},
      {L"[Backup] USERPROFILE...", 314, kShortcutUserFolder,
       {profile, profile + L"\\AppData\\Roaming\\Microsoft\\Windows"}},
  };
  const auto categories = AttributeCategories();
  // Has to stop the test on a mismatch, since the loop indexes categories by the size of expected.
  ASSERT_EQ(categories.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Compares the characters; EXPECT_EQ on two such pointers would compare addresses.
    EXPECT_STREQ(categories[i].log_line, expected[i].log_line) << i;
    EXPECT_EQ(categories[i].header_id, expected[i].header_id) << i;
    EXPECT_EQ(categories[i].counters, expected[i].counters) << i;
    EXPECT_EQ(CategoryFolders(categories[i], system), expected[i].folders) << i;
  }
}

// The steps share one system and build on each other, so their order matters: the 64-bit flag set
// for the second step stays on, and a cleared folder stays cleared.
TEST(ShortcutRestore, CategoryFoldersLeaveOutUnknownAnd64BitOnlyFolders) {
  SystemInfo system = Folders();
  const auto categories = AttributeCategories();
  // Indexes 2 and 9 are Programs and the user folder, in the order the test above fixes.
  const AttributeCategory& programs = categories[2];
  const AttributeCategory& profile = categories[9];

  system.is_64bit = false;
  EXPECT_EQ(CategoryFolders(programs, system), std::vector<std::wstring>{system.folders[kFolderProgramFiles]})
      << "Program Files (x86) only on 64-bit Windows";

  system.is_64bit = true;
  // With Program Files unknown the second folder is still returned: an empty entry is left out and
  // does not end the list.
  system.folders[kFolderProgramFiles].clear();
  EXPECT_EQ(CategoryFolders(programs, system), std::vector<std::wstring>{system.folders[kFolderProgramFilesX86]});

  // Both entries of the user folder, the profile and the folder below it, depend on this text, so
  // the list becomes empty.
  system.folders[kFolderProfile].clear();
  EXPECT_TRUE(CategoryFolders(profile, system).empty()) << "no suffix alone when the profile is unknown";

  system.folders[kFolderDesktop].clear();
  EXPECT_EQ(CategoryFolders(categories[0], system), std::vector<std::wstring>{system.folders[kFolderCommonDesktop]});
}

// The types are the GetDriveType values: removable (2) and fixed (3) drives are restored; unknown
// (0), no root (1), remote (4), CD-ROM (5) and RAM disk (6) are not. A device path with floppy in
// it, in either case, overrules the type, even for a fixed drive.
TEST(ShortcutRestore, RestoredDrives) {
  struct Case {
    std::uint32_t type;
    const wchar_t* kind;
    bool restored;
  };
  const Case cases[] = {
      {3, L"\\Device\\HarddiskVolume1", true},
      {2, L"\\Device\\HarddiskVolume5", true},  // a USB stick
      {3, L"", true},                           // the device query failed
      {2, L"\\Device\\Floppy0", false},
      {2, L"\\DEVICE\\FLOPPY1", false},
      {3, L"\\Device\\floppy-emulator", false},
      {5, L"\\Device\\CdRom0", false},
      {4, L"\\Device\\LanmanRedirector\\;Z:0\\server\\share", false},
      {6, L"\\Device\\Ramdisk", false},
      {0, L"", false},
      {1, L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRestoredDrive(c.type, c.kind), c.restored) << c.type << " " << c.kind;
}

TEST(ShortcutRestore, DriveTexts) {
  // One letter of either case and a colon make a drive text, with no backslash after them.
  for (const wchar_t* text : {L"C:", L"z:", L"A:"}) EXPECT_TRUE(IsDriveText(text)) << text;
  // The texts 1: and :: have the right length and the closing colon, so they fail only if the
  // first character is tested to be a letter.
  for (const wchar_t* text : {L"C:\\", L"C", L"", L"1:", L"CD:", L"C:\\ox-tests", L"::"}) {
    EXPECT_FALSE(IsDriveText(text)) << text;
  }
}

}  // namespace
