// The text helpers every layer shares: path parts, the one case-insensitive comparison, UTF-8 round
// trips and the little-endian fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/little_endian.h"
#include "platform/text.h"

namespace {

TEST(PathParts, FileNameAndFolder) {
  struct Case {
    const wchar_t* path;
    const wchar_t* file_name;
    const wchar_t* folder;
  };
  const Case cases[] = {
      {L"C:\\a\\b.exe", L"b.exe", L"C:\\a"},
      {L"b.exe", L"b.exe", L"b.exe"},
      {L"C:/x/y", L"y", L"C:/x"},
      {L"C:\\a\\", L"", L"C:\\a"},
      {L"", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_name_of(c.path), c.file_name) << c.path;
    EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
  }
}

TEST(CaseInsensitive, EqualityAndContainment) {
  EXPECT_TRUE(equal_ignoring_case(L"C:\\Windows\\System32", L"c:\\WINDOWS\\system32"));
  EXPECT_FALSE(equal_ignoring_case(L"abc", L"abcd"));
  EXPECT_FALSE(equal_ignoring_case(L"abc", L"abd"));
  EXPECT_EQ(to_lower(L"MiXeD.EXE"), L"mixed.exe");
  EXPECT_TRUE(NameContainsNoCase(L"MyTemp.exe", L"temp"));
  EXPECT_TRUE(NameContainsNoCase(L"anything", L""));
  EXPECT_FALSE(NameContainsNoCase(L"tem", L"temp"));
}

TEST(Utf8, RoundTripAndReplacement) {
  const std::wstring text = L"caf\u00e9 \u041f\u0440\u0438\u0432\u0435\u0442 \u4e2d";
  const std::string bytes = to_utf8(text);
  EXPECT_EQ(bytes, "caf\xC3\xA9 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xB8\xAD");
  EXPECT_EQ(from_utf8(bytes.data(), bytes.size()), text);
  // A cut sequence is one replacement character, never a read past the end.
  EXPECT_EQ(from_utf8("a\xE4\xB8", 3), L"a\uFFFD");
  // Bytes that are not UTF-8 (an ANSI HOSTS file) are taken one character per byte.
  EXPECT_EQ(decode_text_bytes("\xEF\xBB\xBFok"), L"ok");
  EXPECT_EQ(decode_text_bytes("caf\xE9"), L"caf\u00e9");
}

TEST(Utf8, UnpairedSurrogatesBecomeReplacementCharacters) {
  // A registry name may hold a lone surrogate; its UTF-8 must still be valid text.
  struct Case {
    std::wstring text;
    const char* bytes;
  };
  const Case cases[] = {
      {std::wstring(1, static_cast<wchar_t>(0xD800)) + L"a", "\xEF\xBF\xBD" "a"},
      {L"a" + std::wstring(1, static_cast<wchar_t>(0xDC00)), "a\xEF\xBF\xBD"},
      {std::wstring(1, static_cast<wchar_t>(0xDFFF)) + std::wstring(1, static_cast<wchar_t>(0xD800)),
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_utf8(c.text), c.bytes);
}

TEST(LittleEndian, ReadsAndWritesFields) {
  std::uint8_t bytes[8] = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A};
  EXPECT_EQ(read_le16(bytes), 0x5678);
  EXPECT_EQ(read_le32(bytes), 0x12345678u);
  EXPECT_EQ(read_le64(bytes), 0x9ABCDEF012345678ull);
  write_le32(bytes, 0xCAFEBABEu);
  write_le16(bytes + 4, 0xBEEF);
  EXPECT_EQ(read_le32(bytes), 0xCAFEBABEu);
  EXPECT_EQ(read_le16(bytes + 4), 0xBEEF);
}

}  // namespace
