// The system files to check as the database lists them, and which copies may stand for one.
#include "files/system_files.h"

#include <gtest/gtest.h>

namespace {

// Works on rows, paths and header bytes written in the tests, without creating files.
// SystemFileCandidates expands the macros in the rows into records, and MayReplace then judges
// paths against the first of these. HasDynamicBase is tried separately on a bare header buffer.
TEST(SystemFiles, CandidatesFromTheDatabaseRows) {
  PatternLists lists;
  lists.macros = {{L"@@SYS32@@", L"C:\\Windows\\system32"}, {L"@@WIN@@", L"C:\\Windows"}};
  const std::vector<FileToCheck> rows = {
      {L"userinit.exe", L"@@SYS32@@", L"@@WIN@@\\winsxs;@@SYS32@@\\dllcache", L"@@WIN@@\\Temp;D:\\Bad"},
      {L"two.exe", L"@@SYS32@@;@@WIN@@", L"@@WIN@@", L""},  // two folders: no candidate
      {L"none.exe", L"", L"@@WIN@@", L""},
      {L"explorer.exe", L"@@WIN@@", L"", L""},
  };
  const std::vector<FileRecord> candidates = SystemFileCandidates(rows, lists);
  // Rows with two folders or none drop out, while explorer.exe stays although it has nowhere to
  // search.
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].name, L"userinit.exe");
  EXPECT_EQ(candidates[0].path, L"C:\\Windows\\system32\\userinit.exe");
  EXPECT_EQ(candidates[0].kind_text, L"FILE");
  EXPECT_EQ(candidates[0].replacement_roots,
            (std::vector<std::wstring>{L"C:\\Windows\\winsxs", L"C:\\Windows\\system32\\dllcache"}));
  // Excluded folders become full paths by appending the file name; replacement roots stay folders.
  EXPECT_EQ(candidates[0].excluded_replacement_paths,
            (std::vector<std::wstring>{L"C:\\Windows\\Temp\\userinit.exe", L"D:\\Bad\\userinit.exe"}));
  EXPECT_EQ(candidates[1].path, L"C:\\Windows\\explorer.exe");
  EXPECT_TRUE(candidates[1].replacement_roots.empty());

  EXPECT_FALSE(MayReplace(candidates[0], L"c:\\windows\\SYSTEM32\\userinit.exe")) << "the file itself";
  EXPECT_FALSE(MayReplace(candidates[0], L"C:\\WINDOWS\\temp\\USERINIT.EXE")) << "an excluded place";
  EXPECT_TRUE(MayReplace(candidates[0], L"C:\\Windows\\winsxs\\x86_a\\userinit.exe"));
}

TEST(SystemFiles, DynamicBaseFlag) {
  std::vector<std::uint8_t> headers(248, 0);
  EXPECT_FALSE(HasDynamicBase(headers));
  // The optional header starts at 24, after the 4-byte signature and 20-byte file header;
  // DllCharacteristics lies 70 bytes into it, low byte first.
  headers[24 + 70] = 0x40;
  EXPECT_TRUE(HasDynamicBase(headers));
  headers[24 + 70] = 0x20;
  // Together these bytes read 0x8120, in which bit 0x40 is clear.
  headers[24 + 71] = 0x81;
  EXPECT_FALSE(HasDynamicBase(headers)) << "other bits are not the flag";
  EXPECT_TRUE(HasDynamicBase(std::vector<std::uint8_t>(60, 0))) << "too short to tell: not reported";
}

}  // namespace
