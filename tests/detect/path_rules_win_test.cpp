// The path rules against files this test creates in the Wine prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include "detect/path_rules_win.h"
#include "platform/system_info_win.h"

namespace {

// The ASSERT leaves only this helper when the file can't be created, so SetUp goes on and the
// failure shows up in the test's report. CREATE_ALWAYS lets a file left by an earlier run be
// overwritten.
void MakeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << std::string(path.begin(), path.end());
  CloseHandle(file);
}

// GetShortPathNameW returns 0 on failure and the size it needs when the buffer is too small. Both
// cases give an empty string here, which the caller must check before building paths from it.
std::wstring ShortName(const std::wstring& path) {
  wchar_t buffer[MAX_PATH] = {};
  DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  return (length > 0 && length < MAX_PATH) ? std::wstring(buffer) : std::wstring();
}

class PathRulesWin : public ::testing::Test {
 protected:
  // Runs before each test. The results of CreateDirectoryW are not looked at, because the folders
  // stay on disk and exist already from the second test on.
  void SetUp() override {
    info_ = BuildSystemInfo();
    root_ = L"C:\\ox-path-rules";
    CreateDirectoryW(root_.c_str(), nullptr);
    folder_ = root_ + L"\\Long Folder Name";
    CreateDirectoryW(folder_.c_str(), nullptr);
    MakeFile(folder_ + L"\\tool.exe");
    MakeFile(root_ + L"\\x.dll");
  }
  SystemInfo info_;
  std::wstring root_;
  std::wstring folder_;
};

TEST_F(PathRulesWin, NormalizeWithTheRealSystem) {
  const std::wstring windows = info_.folders[kFolderWindows];
  ASSERT_FALSE(info_.local_drives.empty());
  // The expected paths below all lie on C:, so the first local drive has to be C: for the device
  // path case to hold.
  const DriveInfo& c_drive = info_.local_drives[0];
  ASSERT_FALSE(c_drive.device_path.empty());
  std::wstring short_folder = ShortName(folder_);
  ASSERT_FALSE(short_folder.empty());
  // If both forms were equal, the short name cases would pass without any expansion having
  // happened.
  ASSERT_NE(short_folder, folder_) << "the prefix gives long names a short form";

  struct Case {
    std::wstring in;
    std::wstring out;
  };
  const Case cases[] = {
      {L"\\??\\" + folder_ + L"\\tool.exe", folder_ + L"\\tool.exe"},
      {c_drive.device_path + L"\\ox-path-rules\\x.dll", L"C:\\ox-path-rules\\x.dll"},
      {L"%SystemDrive%\\ox-path-rules\\x.dll", L"C:\\ox-path-rules\\x.dll"},
      {short_folder + L"\\tool.exe", folder_ + L"\\tool.exe"},
      {short_folder + L"\\missing.exe", folder_ + L"\\missing.exe"},
      {L"\\SystemRoot\\System32\\x.dll", windows + L"\\System32\\x.dll"},
      {L"\\\\.\\globalroot\\SystemRoot\\System32\\x.dll", windows + L"\\System32\\x.dll"},
      {L"system32\\drivers\\x.sys", windows + L"\\system32\\drivers\\x.sys"},
  };
  for (const Case& c : cases) {
    std::wstring path = c.in;
    normalize_path(info_, path);
    EXPECT_EQ(path, c.out) << std::string(c.in.begin(), c.in.end());
  }

  // A result longer than MAX_PATH is used whole, never cut into another path.
  std::wstring deep = L"C:\\" + std::wstring(300, L'a') + L"\\%SystemDrive%";
  // %SystemDrive% shrinks to "C:", so the result has 3 + 300 + 1 + 2 = 306 characters, still above
  // the 260 of MAX_PATH.
  std::wstring path = deep;
  normalize_path(info_, path);
  EXPECT_EQ(path, L"C:\\" + std::wstring(300, L'a') + L"\\C:");
}

TEST_F(PathRulesWin, SplitWithTheRealSystem) {
  std::vector<FileRecord> records;
  // The path holds blanks and has no quotes, yet it names an existing file, so the whole line
  // gives one record and the answer true.
  EXPECT_TRUE(split_command_line(L" " + folder_ + L"\\tool.exe ", records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, L"tool.exe");

  EXPECT_FALSE(split_command_line(folder_ + L"\\tool.exe -a /silent", records));
  // Two records, not three: the earlier record is gone from the vector and "-a" gives none, while
  // "/silent" is kept as a piece.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].path, folder_ + L"\\tool.exe");
  EXPECT_EQ(records[1].path, L"/silent");

  EXPECT_FALSE(split_command_line(L"rundll32.exe " + root_ + L"\\x.dll,Entry", records));
  // The comma separates as a blank does, so "Entry" becomes a record of its own after the DLL.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].name, L"x.dll");
  EXPECT_EQ(records[2].name, L"Entry");

  // A folder is not a file: the pieces stay pieces.
  EXPECT_FALSE(split_command_line(root_, records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].path, root_);
}

}  // namespace
