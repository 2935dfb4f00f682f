// The path rules against a made-up file system: which files exist, what expands, what is short.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "detect/path_rules.h"
#include "example_folders.h"

namespace {

std::set<std::wstring>& ExistingFiles() {
  static std::set<std::wstring> files;
  return files;
}
std::map<std::wstring, std::wstring>& ShortToLong() {
  static std::map<std::wstring, std::wstring> names;
  return names;
}

bool FakeIsFile(const std::wstring& path) { return ExistingFiles().count(path) != 0; }
bool FakeExpand(const std::wstring& text, std::wstring& expanded) {
  expanded = text;
  std::size_t at = expanded.find(L"%WINDIR%");
  if (at != std::wstring::npos) expanded.replace(at, 8, L"C:\\Windows");
  return true;
}
int& LongPathCalls() {
  static int calls = 0;
  return calls;
}
bool FakeLong(const std::wstring& path, std::wstring& long_form) {
  ++LongPathCalls();
  auto it = ShortToLong().find(path);
  if (it != ShortToLong().end()) {
    long_form = it->second;
    return true;
  }
  if (FakeIsFile(path)) {
    long_form = path;
    return true;
  }
  return false;
}

// A file, or a folder that holds one.
bool FakeExists(const std::wstring& path) {
  if (FakeIsFile(path)) return true;
  for (const std::wstring& file : ExistingFiles()) {
    if (file.size() > path.size() && file.compare(0, path.size(), path) == 0 && file[path.size()] == L'\\') return true;
  }
  return false;
}

const FileSystemCalls kFake = {FakeIsFile, FakeExpand, FakeLong, FakeExists};

SystemInfo Folders() {
  SystemInfo info = ExampleFolders();
  info.local_drives = {{L"C:", L"\\Device\\HarddiskVolume1", 3},
                       {L"D:", L"\\Device\\HarddiskVolume2", 3},
                       {L"E:", L"\\Device\\HarddiskVolume12", 3}};
  return info;
}

class PathRules : public ::testing::Test {
 protected:
  void SetUp() override {
    ExistingFiles() = {L"C:\\Program Files\\App\\a.exe", L"C:\\Windows\\system32\\rundll32.exe",
                       L"C:\\x.dll", L"C:\\Program Files\\My App\\tool.exe"};
    ShortToLong() = {{L"C:\\PROGRA~1", L"C:\\Program Files"},
                     {L"C:\\Program Files\\MYAPP~1", L"C:\\Program Files\\My App"}};
  }
};

TEST_F(PathRules, NormalizeTable) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  const Case cases[] = {
      {L"", L""},
      {L"\\??\\C:\\Windows\\x.exe", L"C:\\Windows\\x.exe"},
      {L"\\Device\\HarddiskVolume1\\x.exe", L"C:\\x.exe"},
      {L"\\device\\harddiskvolume2\\y\\z.sys", L"D:\\y\\z.sys"},
      // A device name matches whole: Volume1 is not the start of Volume12 or Volume13.
      {L"\\Device\\HarddiskVolume12\\x.sys", L"E:\\x.sys"},
      {L"\\Device\\HarddiskVolume13\\x.sys", L"\\Device\\HarddiskVolume13\\x.sys"},
      {L"\\Device\\HarddiskVolume1x.sys", L"\\Device\\HarddiskVolume1x.sys"},
      {L"\\Device\\HarddiskVolume1", L"C:"},
      {L"%WINDIR%\\notepad.exe", L"C:\\Windows\\notepad.exe"},
      {L"system32\\drivers\\x.sys", L"C:\\Windows\\system32\\drivers\\x.sys"},
      {L"%SystemRoot%\\System32\\x.dll", L"C:\\Windows\\System32\\x.dll"},
      {L"\\SystemRoot\\System32\\x.dll", L"C:\\Windows\\System32\\x.dll"},
      {L"\\\\.\\globalroot\\SystemRoot\\System32\\x.dll", L"C:\\Windows\\System32\\x.dll"},
      {L"%systemroot%", L"C:\\Windows\\"},
      // A missing file in a short-named folder still gets the long folder name.
      {L"C:\\PROGRA~1\\missing.exe", L"C:\\Program Files\\missing.exe"},
      {L"C:\\PROGRA~1\\MYAPP~1\\missing.exe", L"C:\\Program Files\\My App\\missing.exe"},
      {L"C:\\PROGRA~1\\NOSUCH~1\\missing.exe", L"C:\\Program Files\\NOSUCH~1\\missing.exe"},
      {L"C:\\NOSUCH~1\\missing.exe", L"C:\\NOSUCH~1\\missing.exe"},
  };
  SystemInfo folders = Folders();
  for (const Case& c : cases) {
    std::wstring path = c.in;
    normalize_path_with(kFake, folders, path);
    EXPECT_EQ(path, c.out) << std::string(path.begin(), path.end());
  }
}

// The system's long-name lookup is slow (it lists every parent folder); only a path that may hold a
// short name or wildcard goes to it, and an existing long path comes back unchanged.
TEST_F(PathRules, OnlyShortNamesAskForTheLongForm) {
  SystemInfo folders = Folders();
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
    int long_path_calls;
  };
  const Case cases[] = {
      {L"C:\\Program Files\\App\\a.exe", L"C:\\Program Files\\App\\a.exe", 0},
      {L"C:\\Program Files\\App", L"C:\\Program Files\\App", 0},
      {L"C:\\Program Files\\App\\missing.exe", L"C:\\Program Files\\App\\missing.exe", 0},
      {L"\"C:\\Program Files\\App\\a.exe\" /x", L"\"C:\\Program Files\\App\\a.exe\" /x", 0},
      // The whole path first; missing as a whole (the fake knows no short file), then its folder.
      {L"C:\\PROGRA~1\\App\\a.exe", L"C:\\Program Files\\App\\a.exe", 2},
      {L"C:\\PROGRA~1", L"C:\\Program Files", 1},
      {L"C:\\Program Files\\App\\*.exe", L"C:\\Program Files\\App\\*.exe", 1},
  };
  for (const Case& c : cases) {
    LongPathCalls() = 0;
    std::wstring path = c.in;
    normalize_path_with(kFake, folders, path);
    EXPECT_EQ(LongPathCalls(), c.long_path_calls) << std::string(path.begin(), path.end());
    EXPECT_EQ(path, c.out) << std::string(path.begin(), path.end());
  }
}

std::vector<std::pair<std::wstring, std::wstring>> Split(const std::wstring& text, bool* whole = nullptr) {
  std::vector<FileRecord> records;
  bool one_file = split_command_line_with(kFake, text, records);
  if (whole != nullptr) *whole = one_file;
  std::vector<std::pair<std::wstring, std::wstring>> out;
  for (const FileRecord& record : records) out.emplace_back(record.name, record.path);
  return out;
}

using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

TEST_F(PathRules, SplitCommandLines) {
  bool whole = false;
  EXPECT_EQ(Split(L"  C:\\Program Files\\App\\a.exe ", &whole), (Pairs{{L"a.exe", L"C:\\Program Files\\App\\a.exe"}}));
  EXPECT_TRUE(whole);

  // Unquoted path with spaces: the joined pieces name the file; "/x" is too short to count.
  EXPECT_EQ(Split(L"C:\\Program Files\\App\\a.exe /x", &whole), (Pairs{{L"a.exe", L"C:\\Program Files\\App\\a.exe"}}));
  EXPECT_FALSE(whole);

  EXPECT_EQ(Split(L"rundll32.exe c:\\x.dll,Start"),
            (Pairs{{L"rundll32.exe", L"rundll32.exe"}, {L"x.dll", L"c:\\x.dll"}, {L"Start", L"Start"}}));

  // A quoted path stays one piece, its arguments of two characters are dropped.
  EXPECT_EQ(Split(L"\"C:\\Program Files\\My App\\tool.exe\" -a -b"),
            (Pairs{{L"tool.exe", L"C:\\Program Files\\My App\\tool.exe"}}));

  EXPECT_EQ(Split(L""), Pairs{});
  EXPECT_EQ(Split(L"   "), Pairs{});
  EXPECT_EQ(Split(L"ab"), Pairs{});
  EXPECT_EQ(Split(L"abc"), Pairs{});  // the rest after the walk needs four characters
  EXPECT_EQ(Split(L"abcd"), (Pairs{{L"abcd", L"abcd"}}));
  // A separator among the last two characters keeps the whole piece as the name.
  EXPECT_EQ(Split(L"C:\\dir\\a x"), (Pairs{{L"C:\\dir\\a", L"C:\\dir\\a"}}));
  // An unclosed quote: the rest is one piece.
  EXPECT_EQ(Split(L"\"C:\\a b\\c.exe"), (Pairs{{L"c.exe", L"C:\\a b\\c.exe"}}));
}

TEST_F(PathRules, SuspiciousPlaces) {
  SystemInfo folders = Folders();
  struct Case {
    const wchar_t* path;
    bool suspicious;
  };
  const Case cases[] = {
      {L"", false},
      {L"C:\\Windows\\evil.exe", true},
      {L"c:\\windows\\EVIL.exe", true},
      {L"C:\\Windows\\System32\\svchost.exe", false},
      {L"C:\\Users\\u\\x.exe", true},
      {L"C:\\Users\\u\\Documents\\x.exe", false},
      {L"C:\\Users\\u\\Desktop\\a.exe", true},
      {L"C:\\Users\\u\\AppData\\Roaming\\x\\y.exe", true},
      {L"C:\\ProgramData\\z.exe", true},
      {L"D:\\Bureau\\x.exe", true},
      {L"D:\\stuff\\temp\\x.exe", true},
      {L"D:/programdata/x.exe", true},
      {L"%appdata%\\x.exe", true},
      {L"C:\\Program Files\\App\\a.exe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_suspicious_path(folders, c.path), c.suspicious) << std::string(c.path, c.path + wcslen(c.path));
  }
  SystemInfo unknown;
  EXPECT_FALSE(is_suspicious_path(unknown, L"C:\\x.exe")) << "unknown folders never match";
}

TEST(TrimBlanks, OnlySpaces) {
  EXPECT_EQ(trim_blanks(L"  a b  "), L"a b");
  EXPECT_EQ(trim_blanks(L"\ta\t"), L"\ta\t");
  EXPECT_EQ(trim_blanks(L"    "), L"");
}

}  // namespace
