#include "files/pending_renames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Units(const std::wstring& text) {
  std::vector<std::uint8_t> bytes;
  for (wchar_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
  }
  return bytes;
}

// The list as the platform writes it: deletions have an empty target, so empty strings sit in the
// middle; only the deletion of our file goes, another program's deletion and every move stay.
TEST(PendingRenames, OnlyTheDeletionOfThatFileIsCancelled) {
  const std::wstring list(L"\\??\\C:\\other.tmp\0\0"
                          L"\\??\\C:\\Drop\\Bad.EXE\0\0"
                          L"\\??\\C:\\drop\\bad.exe\0!\\??\\C:\\moved.exe\0"
                          L"\\??\\C:\\x.dll\0\\??\\C:\\y.dll\0\0",
                          104);
  std::vector<PendingRename> pairs = ParsePendingRenames(Units(list));
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].target, L"");
  EXPECT_EQ(pairs[2].target, L"!\\??\\C:\\moved.exe");
  EXPECT_EQ(FormatPendingRenames(pairs), Units(list)) << "a list read and written again is the same bytes";

  EXPECT_EQ(RemovePendingDeletes(pairs, L"\\\\?\\c:\\drop\\bad.exe"), 1u);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].source, L"\\??\\C:\\other.tmp");
  EXPECT_EQ(pairs[1].source, L"\\??\\C:\\drop\\bad.exe") << "a move of the same file stays";
  EXPECT_EQ(RemovePendingDeletes(pairs, L"C:\\drop\\bad.exe"), 0u);
  EXPECT_EQ(RemovePendingDeletes(pairs, L"C:\\other.tmp"), 1u);
}

// Cut or odd data reads as far as whole pairs go, never past the bytes.
TEST(PendingRenames, CutDataKeepsTheWholePairsOnly) {
  const std::wstring list(L"\\??\\C:\\a\0\0\\??\\C:\\b\0", 19);
  EXPECT_EQ(ParsePendingRenames(Units(list)).size(), 1u);
  std::vector<std::uint8_t> odd = Units(std::wstring(L"\\??\\C:\\a\0\0", 10));
  odd.push_back(0x41);
  EXPECT_EQ(ParsePendingRenames(odd).size(), 1u);
  EXPECT_TRUE(ParsePendingRenames({}).empty());
  EXPECT_TRUE(ParsePendingRenames({0x41}).empty());
}

}  // namespace
