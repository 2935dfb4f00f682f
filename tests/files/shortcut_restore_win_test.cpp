// The shortcut and attribute restore on real folders of the prefix, laid out as a fake disk utility
// leaves a machine: the user's files hidden, the Start-menu, Quick Launch, taskbar and common
// desktop shortcuts moved into TEMP\smtmp\1..4. Every folder the restore walks is a folder of the
// test: the drive walk goes over test folders handed in as the drive map (the prefix's own C:
// holds the files of every other test), and the real drive map is checked on its own. Wine does
// not refuse an attribute change for a file's access list, so refusals go through the calls.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/shortcut_restore_win.h"
#include "platform/com_scope_win.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/scan_context_win.h"

namespace {

// What the restore showed: the shortcuts page's text, the lists it wrote into, the bar's steps.
struct Shown {
  std::wstring text;
  std::set<SinkList> lists;
  int steps = 0;
};

void AppendShown(void* target, SinkList list, const std::wstring& text) {
  auto* shown = static_cast<Shown*>(target);
  shown->lists.insert(list);
  if (list == SinkList::kShortcuts) shown->text += text;
}

void StepShown(void* target) { ++static_cast<Shown*>(target)->steps; }

// The drive map the restore is handed, and the paths whose attribute change is refused.
std::vector<DriveInfo> g_drives;
std::set<std::wstring> g_refused;
constexpr std::uint32_t kRefusedError = ERROR_ACCESS_DENIED;

std::vector<DriveInfo> TestDrives() { return g_drives; }

bool RefusingSetAttributes(const std::wstring& path, std::uint32_t attributes, std::uint32_t& error) {
  if (g_refused.count(path) != 0) {
    error = kRefusedError;
    return false;
  }
  return SetAttributes(path, attributes, error);
}

bool IsHidden(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

void AddAttributes(const std::wstring& path, DWORD added) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), (attributes & ~FILE_ATTRIBUTE_DIRECTORY) | added)) << path;
}

// Makes a file (with the folders above it) or a folder, hidden or not.
void Make(const std::wstring& path, bool folder, bool hidden, const std::string& bytes = "") {
  if (folder) {
    MakeFolders(path);
  } else {
    MakeFolders(path.substr(0, path.rfind(L'\\')));
    ASSERT_TRUE(WriteFileBytes(path, bytes.empty() ? "file " + std::string(path.begin(), path.end()) : bytes)) << path;
  }
  if (hidden) AddAttributes(path, FILE_ATTRIBUTE_HIDDEN);
  ASSERT_EQ(IsHidden(path), hidden) << path;
}

std::size_t CountOf(const std::wstring& text, const std::wstring& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The headers of the ten categories, in the order they are walked.
const wchar_t* const kHeaders[] = {L"--- Desktop ---\r\n",      L"--- Quick launch ---\r\n", L"--- Programs ---\r\n",
                                   L"--- Start menu ---\r\n",   L"--- My documents ---\r\n", L"--- My favorites ---\r\n",
                                   L"--- My music ---\r\n",     L"--- My pictures ---\r\n",  L"--- My videos ---\r\n",
                                   L"--- User folder ---\r\n"};

class ShortcutRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshFolder(L"shortcuts");
    // Every folder the categories and the backup name lies in the test; none is the prefix's.
    for (std::wstring& folder : test_.system.folders) folder.clear();
    const std::pair<FolderIndex, const wchar_t*> folders[] = {
        {kFolderTemp, L"Temp"},
        {kFolderDesktop, L"Desktop"},
        {kFolderCommonDesktop, L"Public\\Desktop"},
        {kFolderQuickLaunch, L"Roaming\\Microsoft\\Internet Explorer\\Quick Launch"},
        {kFolderProgramFiles, L"Program Files"},
        {kFolderProgramFilesX86, L"Program Files (x86)"},
        {kFolderStartMenu, L"Start Menu"},
        {kFolderCommonStartMenu, L"ProgramData\\Start Menu"},
        {kFolderDocuments, L"Documents"},
        {kFolderCommonDocuments, L"Public\\Documents"},
        {kFolderFavorites, L"Favorites"},
        {kFolderMusic, L"Music"},
        {kFolderPictures, L"Pictures"},
        {kFolderVideos, L"Videos"},
        {kFolderProfile, L"Profile"},
    };
    for (const auto& [index, name] : folders) {
      test_.system.folders[index] = root_ + L"\\" + name;
      MakeFolders(test_.system.folders[index]);
    }
    test_.system.is_64bit = true;
    scan_.sink.target = &shown_;
    scan_.sink.append_text = &AppendShown;
    scan_.sink.step_bar = &StepShown;
    g_drives.clear();
    g_refused.clear();
    calls_.list_drives = &TestDrives;
    calls_.set_attributes = &RefusingSetAttributes;
  }

  std::wstring Folder(FolderIndex index) const { return test_.system.folders[index]; }
  std::wstring Backup() const { return Folder(kFolderTemp) + L"\\smtmp"; }
  std::wstring TaskBar() const {
    return Folder(kFolderProfile) +
           L"\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";
  }
  const ShortcutResults& Results() const { return test_.objects.shortcut_results; }
  const CounterTriple& Counters(ShortcutFolder folder) const { return Results().counters[folder]; }

  void Run() {
    test_.objects.shortcut_results = ShortcutResults{};
    shown_ = Shown{};
    RestoreShortcutsAndAttributes(scan_, calls_);
  }

  std::wstring root_;
  TestScan test_;
  ScanContext& scan_ = test_.scan;
  Shown shown_;
  ShortcutRestoreCalls calls_;
};

// Nothing backed up, nothing hidden, no drives: the account is the bare frame, every counter 0, and
// the process's error mode is what it was before.
TEST_F(ShortcutRestore, WithoutBackupTheAccountIsTheBareFrame) {
  const UINT before = SetErrorMode(SEM_NOGPFAULTERRORBOX);
  Run();
  const UINT after = SetErrorMode(before);
  EXPECT_EQ(after, static_cast<UINT>(SEM_NOGPFAULTERRORBOX)) << "the critical-error mode is put back";

  std::wstring expected = L"--- Backup : No backup found ---\r\n";
  for (const wchar_t* header : kHeaders) expected += header;
  expected += L"\r\nDrives found : []\r\n";
  EXPECT_EQ(shown_.text, expected);
  EXPECT_EQ(shown_.lists, std::set<SinkList>{SinkList::kShortcuts});
  EXPECT_EQ(shown_.steps, 12) << "one after the backup, one per category, one after the drives";
  EXPECT_FALSE(Results().backup_found);
  EXPECT_TRUE(Results().drives.empty());
  for (std::size_t i = 0; i < kShortcutFolderCount; ++i) {
    EXPECT_EQ(Results().counters[i].success, 0u) << i;
    EXPECT_EQ(Results().counters[i].fail, 0u) << i;
    EXPECT_EQ(Results().counters[i].third, 0u) << i;
  }
}

// The numbered folders go back to their targets, subfolders made as needed; a shortcut whose
// target exists is left alone and counted apart; what cannot be copied is counted as failed; the
// "5" folder is ignored.
TEST_F(ShortcutRestore, BackupIsCopiedBackWithoutOverwriting) {
  const std::wstring start = Folder(kFolderCommonStartMenu);
  const std::wstring desktop = Folder(kFolderCommonDesktop);
  const std::wstring quick = Folder(kFolderQuickLaunch);
  const std::wstring notepad = L"C:\\windows\\notepad.exe";
  ComScope com(COINIT_APARTMENTTHREADED);  // the shell's shortcut object
  MakeFolders(Backup() + L"\\1\\Programs\\Accessories");
  ASSERT_TRUE(WriteShortcut(Backup() + L"\\1\\Word.lnk", notepad, L""));
  AddAttributes(Backup() + L"\\1\\Word.lnk", FILE_ATTRIBUTE_HIDDEN);  // the utility hid it too
  ASSERT_TRUE(WriteShortcut(Backup() + L"\\1\\Programs\\Accessories\\Paint.lnk", notepad, L"/p"));
  Make(Backup() + L"\\2\\Browser.lnk", false, false, "browser shortcut");
  Make(Backup() + L"\\3\\Mail.lnk", false, false, "pinned mail");
  Make(Backup() + L"\\4\\Desk.lnk", false, false, "backed-up desk");
  Make(Backup() + L"\\4\\Clash.lnk", false, false, "clash");
  Make(Backup() + L"\\4\\Sub\\Inner.lnk", false, false, "inner");
  Make(Backup() + L"\\5\\Ignored.lnk", false, false, "ignored");
  Make(Backup() + L"\\Extra\\Other.lnk", false, false, "other");
  // What the targets already hold.
  MakeFolders(start + L"\\Programs");
  MakeFolders(TaskBar());
  Make(desktop + L"\\Desk.lnk", false, false, "the user's own desk");
  MakeFolders(desktop + L"\\Clash.lnk");
  Make(desktop + L"\\Sub", false, false, "a file where the backup has a folder");

  Run();

  EXPECT_TRUE(Results().backup_found);
  EXPECT_EQ(shown_.text.rfind(L"--- Backup : Backup found ---\r\n", 0), 0u) << shown_.text;
  struct Copied {
    std::wstring from;
    std::wstring to;
  };
  const Copied copies[] = {
      {Backup() + L"\\1\\Word.lnk", start + L"\\Word.lnk"},
      {Backup() + L"\\1\\Programs\\Accessories\\Paint.lnk", start + L"\\Programs\\Accessories\\Paint.lnk"},
      {Backup() + L"\\2\\Browser.lnk", quick + L"\\Browser.lnk"},
      {Backup() + L"\\3\\Mail.lnk", TaskBar() + L"\\Mail.lnk"},
  };
  for (const Copied& copy : copies) {
    EXPECT_TRUE(FileExists(copy.to)) << copy.to;
    EXPECT_EQ(ReadFileBytes(copy.to), ReadFileBytes(copy.from)) << copy.to;
    EXPECT_EQ(CountOf(shown_.text, L"FILE: " + file_name_of(copy.to) + L" -> Copied\r\n"), 1u) << copy.to;
  }
  EXPECT_FALSE(IsHidden(start + L"\\Word.lnk")) << "the Start menu walk shows the copy";
  EXPECT_EQ(Counters(kShortcutStartMenu).success, 1u);
  EXPECT_EQ(ReadFileBytes(desktop + L"\\Desk.lnk"), "the user's own desk") << "an existing shortcut is kept";
  EXPECT_EQ(CountOf(shown_.text, L"Desk.lnk"), 0u) << "a kept shortcut adds no line";

  for (const wchar_t* name : {L"5", L"Extra"}) {
    EXPECT_EQ(CountOf(shown_.text, Backup() + L"\\" + name), 0u) << name;
  }
  for (const std::wstring& folder : {start, desktop, quick, TaskBar()}) {
    EXPECT_FALSE(FileExists(folder + L"\\Ignored.lnk")) << folder;
    EXPECT_FALSE(FileExists(folder + L"\\Other.lnk")) << folder;
  }

  // The account: one heading per numbered folder and per subfolder, what was made or found.
  for (const auto& [from, to] : std::vector<std::pair<std::wstring, std::wstring>>{
           {Backup() + L"\\1", start},
           {Backup() + L"\\1\\Programs", start + L"\\Programs"},
           {Backup() + L"\\1\\Programs\\Accessories", start + L"\\Programs\\Accessories"},
           {Backup() + L"\\2", quick},
           {Backup() + L"\\3", TaskBar()},
           {Backup() + L"\\4", desktop},
           {Backup() + L"\\4\\Sub", desktop + L"\\Sub"}}) {
    EXPECT_EQ(CountOf(shown_.text, from + L" --> " + to + L"\r\n"), 1u) << from;
  }
  EXPECT_EQ(CountOf(shown_.text, L"[EXISTS] " + start + L"\\Programs\r\n"), 1u);
  EXPECT_EQ(CountOf(shown_.text, L"[CREATED] " + start + L"\\Programs\\Accessories\r\n"), 1u);
  EXPECT_EQ(CountOf(shown_.text, L"[FAILED TO CREATE] " + desktop + L"\\Sub\r\n"), 1u);
  EXPECT_EQ(CountOf(shown_.text, L"FILE: Clash.lnk -> Fail [0x"), 1u) << "a folder in the way";
  EXPECT_EQ(CountOf(shown_.text, L"FILE: Inner.lnk -> Fail [0x"), 1u) << "its folder could not be made";
  EXPECT_EQ(ReadFileBytes(desktop + L"\\Sub"), "a file where the backup has a folder");

  const CounterTriple& backup = Counters(kShortcutBackup);
  EXPECT_EQ(backup.success, 4u);
  EXPECT_EQ(backup.fail, 2u);
  EXPECT_EQ(backup.third, 1u) << "Desk.lnk existed";
  // A second run finds every copied shortcut in place.
  Run();
  EXPECT_EQ(Counters(kShortcutBackup).success, 0u);
  EXPECT_EQ(Counters(kShortcutBackup).fail, 2u);
  EXPECT_EQ(Counters(kShortcutBackup).third, 5u);
}

// Inside a walked folder: what is cleared and what stays hidden, by name, at any depth, and the
// lines a folder gives (its name, or the full path of the walk's own folder).
TEST_F(ShortcutRestore, AttributeWalkClearsHiddenExceptTheKeptNames) {
  struct Entry {
    const wchar_t* path;  // below the Desktop folder
    bool folder;
    bool hidden_before;
    bool hidden_after;
  };
  const Entry entries[] = {
      {L"letter.doc", false, true, false},
      {L"visible.txt", false, false, false},
      {L"desktop.ini", false, true, true},
      {L"Thumbs.db", false, true, true},
      {L"~setup.tmp", false, true, true},
      {L"ntldr", false, true, true},
      {L"Photos", true, true, false},
      {L"Photos\\beach.jpg", false, true, false},
      {L"Photos\\Trip", true, false, false},
      {L"Photos\\Trip\\map.png", false, true, false},
      {L"Photos\\Trip\\desktop.ini", false, true, true},
      {L"$RECYCLE.BIN", true, true, true},
      {L"$RECYCLE.BIN\\deleted.doc", false, true, true},
      {L"work.svn", true, true, true},
      {L"work.svn\\entries", false, true, true},
      {L"Windows", true, true, true},
      {L"Windows\\note.txt", false, true, true},
      {L"System Volume Information", true, false, false},
      {L"System Volume Information\\tracking.log", false, true, true},
  };
  const std::wstring desktop = Folder(kFolderDesktop);
  for (const Entry& entry : entries) Make(desktop + L"\\" + entry.path, entry.folder, entry.hidden_before);
  const std::wstring report = desktop + L"\\report.pdf";
  Make(report, false, false);
  AddAttributes(report, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  AddAttributes(desktop, FILE_ATTRIBUTE_HIDDEN);  // the walk's own folder

  Run();

  for (const Entry& entry : entries) {
    EXPECT_EQ(IsHidden(desktop + L"\\" + entry.path), entry.hidden_after) << entry.path;
  }
  EXPECT_FALSE(IsHidden(report));
  EXPECT_NE(GetFileAttributesW(report.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "only hidden is cleared";
  SetFileAttributesW(report.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(IsHidden(desktop));
  // letter.doc, Photos, beach.jpg, map.png, report.pdf and the Desktop folder itself.
  EXPECT_EQ(Counters(kShortcutDesktop).success, 6u);
  EXPECT_EQ(Counters(kShortcutDesktop).fail, 0u);
  EXPECT_EQ(CountOf(shown_.text, L"DIR: " + desktop + L" -> Attributes restored\r\n"), 1u) << shown_.text;
  EXPECT_EQ(CountOf(shown_.text, L"DIR: Photos -> Attributes restored\r\n"), 1u) << shown_.text;
  EXPECT_EQ(CountOf(shown_.text, L"DIR: "), 2u) << "files are counted without a line: " << shown_.text;
  // The Desktop section holds the two lines, before the next header.
  const std::size_t section = shown_.text.find(kHeaders[0]);
  EXPECT_LT(section, shown_.text.find(L"DIR: Photos"));
  EXPECT_GT(shown_.text.find(kHeaders[1]), shown_.text.find(L"DIR: Photos"));
}

// Each category counts in its own triple, one hidden file per folder it walks; Program Files
// (x86) belongs to the walk only on 64-bit Windows.
TEST_F(ShortcutRestore, EachCategoryCountsInItsOwnTriple) {
  struct Case {
    FolderIndex folder;
    const wchar_t* suffix;
    ShortcutFolder counters;
  };
  const Case cases[] = {
      {kFolderDesktop, L"", kShortcutDesktop},
      {kFolderCommonDesktop, L"", kShortcutDesktop},
      {kFolderQuickLaunch, L"", kShortcutQuickLaunch},
      {kFolderProgramFiles, L"", kShortcutPrograms},
      {kFolderProgramFilesX86, L"", kShortcutPrograms},
      {kFolderStartMenu, L"", kShortcutStartMenu},
      {kFolderCommonStartMenu, L"", kShortcutStartMenu},
      {kFolderDocuments, L"", kShortcutDocuments},
      {kFolderCommonDocuments, L"", kShortcutDocuments},
      {kFolderFavorites, L"", kShortcutFavorites},
      {kFolderMusic, L"", kShortcutMusic},
      {kFolderPictures, L"", kShortcutPictures},
      {kFolderVideos, L"", kShortcutVideos},
      {kFolderProfile, L"", kShortcutUserFolder},
      {kFolderProfile, L"\\AppData\\Roaming\\Microsoft\\Windows", kShortcutUserFolder},
  };
  for (bool is_64bit : {true, false}) {
    test_.system.is_64bit = is_64bit;
    std::array<std::uint32_t, kShortcutFolderCount> expected{};
    for (const Case& c : cases) {
      const std::wstring file = Folder(c.folder) + c.suffix + L"\\hidden.txt";
      Make(file, false, true);
      if (is_64bit || c.folder != kFolderProgramFilesX86) ++expected[c.counters];
    }
    Run();
    for (std::size_t i = 0; i < kShortcutFolderCount; ++i) {
      EXPECT_EQ(Results().counters[i].success, expected[i]) << i << " 64-bit: " << is_64bit;
      EXPECT_EQ(Results().counters[i].fail, 0u) << i;
      EXPECT_EQ(Results().counters[i].third, 0u) << i;
    }
    EXPECT_EQ(IsHidden(Folder(kFolderProgramFilesX86) + L"\\hidden.txt"), !is_64bit);
  }
}

// The drive walk over the drive map: fixed and removable drives are walked, floppies, CD drives and
// network drives are not; the system's folders of a drive are not entered, Program Files (x86) is.
TEST_F(ShortcutRestore, DriveWalkRestoresFixedAndRemovableDrivesOnly) {
  const std::wstring fixed = root_ + L"\\DriveC";
  const std::wstring stick = root_ + L"\\Stick";
  struct Entry {
    std::wstring path;
    bool folder;
    bool hidden_after;
  };
  const Entry entries[] = {
      {fixed + L"\\Windows\\explorer.exe", false, true},
      {fixed + L"\\Program Files\\App\\app.exe", false, true},
      {fixed + L"\\System Volume Information\\tracking.log", false, true},
      {fixed + L"\\RECYCLER\\S-1-5-21\\INFO2", false, true},
      {fixed + L"\\Config.Msi\\rollback.rbf", false, true},
      {fixed + L"\\pagefile.sys", false, true},
      {fixed + L"\\hiberfil.sys", false, true},
      {fixed + L"\\ntdetect.com", false, true},
      {fixed + L"\\Program Files (x86)\\App\\app.exe", false, false},
      {fixed + L"\\Users\\ann\\doc.txt", false, false},
      {fixed + L"\\Data", true, false},
      {stick + L"\\photo.jpg", false, false},
  };
  for (const Entry& entry : entries) Make(entry.path, entry.folder, true);
  g_drives = {
      {fixed, L"\\Device\\HarddiskVolume1", DRIVE_FIXED},
      {L"A:", L"\\Device\\Floppy0", DRIVE_REMOVABLE},
      {L"E:", L"\\Device\\CdRom0", DRIVE_CDROM},
      {stick, L"\\Device\\HarddiskVolume7", DRIVE_REMOVABLE},
      {L"Q:", L"", DRIVE_REMOTE},
  };

  Run();

  for (const Entry& entry : entries) EXPECT_EQ(IsHidden(entry.path), entry.hidden_after) << entry.path;
  EXPECT_EQ(Counters(kShortcutLocalDrives).success, 4u);
  EXPECT_EQ(Counters(kShortcutLocalDrives).fail, 0u);
  const std::wstring drives = L"\r\nDrives found : [" + fixed + L"A:E:" + stick + L"Q:]\r\n";
  const std::wstring expected_tail = drives + L"--- [" + fixed + L"] \\Device\\HarddiskVolume1 -- 0x3 --> Restoring... ---\r\n" +
                                     L"DIR: Data -> Attributes restored\r\n" +
                                     L"--- [A:] \\Device\\Floppy0 -- 0x2 --> Skipped. ---\r\n" +
                                     L"--- [E:] \\Device\\CdRom0 -- 0x5 --> Skipped. ---\r\n" + L"--- [" + stick +
                                     L"] \\Device\\HarddiskVolume7 -- 0x2 --> Restoring... ---\r\n" +
                                     L"--- [Q:]  -- 0x4 --> Skipped. ---\r\n";
  ASSERT_GE(shown_.text.size(), expected_tail.size());
  EXPECT_EQ(shown_.text.substr(shown_.text.size() - expected_tail.size()), expected_tail) << shown_.text;

  struct Drive {
    std::wstring name;
    std::wstring kind;
    std::uint32_t type;
    bool restored;
  };
  const Drive expected[] = {
      {fixed, L"\\Device\\HarddiskVolume1", 3, true},  {L"A:", L"\\Device\\Floppy0", 2, false},
      {L"E:", L"\\Device\\CdRom0", 5, false},          {stick, L"\\Device\\HarddiskVolume7", 2, true},
      {L"Q:", L"", 4, false},
  };
  ASSERT_EQ(Results().drives.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const DriveEntry& drive = Results().drives[i];
    EXPECT_EQ(drive.name, expected[i].name) << i;
    EXPECT_EQ(drive.kind, expected[i].kind) << i;
    EXPECT_EQ(drive.attributes, expected[i].type) << i;
    EXPECT_EQ(drive.restored, expected[i].restored) << i;
  }
}

// A refused change is shown with its error and counted, once, and the walk goes on: below the
// refused folder, with the next entries and with the later categories.
TEST_F(ShortcutRestore, RefusalsAreCountedAndShownAndNeverStopTheWalk) {
  const std::wstring documents = Folder(kFolderDocuments);
  Make(documents + L"\\Locked", true, true);
  Make(documents + L"\\Locked\\inner.txt", false, true);
  Make(documents + L"\\held.txt", false, true);
  Make(documents + L"\\free.txt", false, true);
  Make(Folder(kFolderVideos) + L"\\clip.avi", false, true);
  AddAttributes(documents, FILE_ATTRIBUTE_HIDDEN);
  g_refused = {documents, documents + L"\\Locked", documents + L"\\held.txt"};

  Run();

  const CounterTriple& counters = Counters(kShortcutDocuments);
  EXPECT_EQ(counters.fail, 3u);
  EXPECT_EQ(counters.success, 2u) << "inner.txt and free.txt";
  EXPECT_EQ(CountOf(shown_.text, L"DIR: " + documents + L" -> Fail [5]\r\n"), 1u) << shown_.text;
  EXPECT_EQ(CountOf(shown_.text, L"DIR: Locked -> Fail [5]\r\n"), 1u) << shown_.text;
  EXPECT_EQ(CountOf(shown_.text, L"FILE: held.txt -> Fail [5]\r\n"), 1u) << shown_.text;
  EXPECT_EQ(CountOf(shown_.text, L"Locked"), 1u) << "a refused folder is not tried again below: " << shown_.text;
  EXPECT_TRUE(IsHidden(documents + L"\\Locked"));
  EXPECT_TRUE(IsHidden(documents + L"\\held.txt"));
  EXPECT_FALSE(IsHidden(documents + L"\\Locked\\inner.txt"));
  EXPECT_FALSE(IsHidden(documents + L"\\free.txt"));
  EXPECT_FALSE(IsHidden(Folder(kFolderVideos) + L"\\clip.avi")) << "a later category still ran";
  EXPECT_EQ(Counters(kShortcutVideos).success, 1u);
  EXPECT_EQ(shown_.steps, 12);
}

// The real drive map of the prefix: its C: as a fixed drive with a device, no host drive Z:, the
// letters in order. The restore's own calls are the system's.
TEST(ShortcutRestoreDrives, CurrentDrivesAreThePrefixDrives) {
  const std::vector<DriveInfo> drives = CurrentDrives();
  bool has_c = false;
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const DriveInfo& drive = drives[i];
    ASSERT_EQ(drive.name.size(), 2u) << drive.name;
    EXPECT_EQ(drive.name[1], L':');
    EXPECT_NE(drive.name, L"Z:") << "the harness removed the host's root";
    EXPECT_GT(drive.type, 1u) << drive.name;
    if (i > 0) {
      EXPECT_LT(drives[i - 1].name, drive.name);
    }
    if (drive.name == L"C:") {
      has_c = true;
      EXPECT_EQ(drive.type, static_cast<std::uint32_t>(DRIVE_FIXED));
      EXPECT_EQ(drive.device_path.rfind(L"\\Device\\", 0), 0u) << drive.device_path;
    }
  }
  EXPECT_TRUE(has_c);

  const ShortcutRestoreCalls calls = SystemShortcutRestoreCalls();
  EXPECT_TRUE(calls.list_drives == &CurrentDrives);
  EXPECT_TRUE(calls.set_attributes == &SetAttributes);
}

}  // namespace
