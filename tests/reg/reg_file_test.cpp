/*
 * Checks the reader of .reg files against the writer of the backups and against text written by
 * hand. FileBytes turns text into the bytes of a file, ParseRegFile reads them, and the tests
 * compare the keys, values and error line that come back. One test sends values through
 * FormatRegKeyBlock and the reader, others cover syntax the writer need not produce and input that
 * must be refused. The last one covers LiveKeyPath, which turns a key path from the file into the
 * path of the live key.
 */
#include "reg/reg_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reg/reg_backup.h"
#include "tests/reg/reg_test_util.h"

namespace {

// A .reg file's bytes as the backups hold them: the byte-order mark, then UTF-16LE.
std::string FileBytes(const std::wstring& text) {
  std::string bytes("\xFF\xFE", 2);
  for (wchar_t c : text) {
    // The low byte goes first. Only 16 bits of each character are kept, so where wchar_t has 32
    // bits the text must stay within characters that need a single UTF-16 unit.
    const auto unit = static_cast<std::uint32_t>(c);
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
  }
  return bytes;
}

// Every value the backups write reads back with the same name, type and bytes.
TEST(RegFileRead, EveryValueTheWriterEmitsReadsBackExactly) {
  // The bytes are a, NUL, b, NUL in UTF-16. In quotes the value would end after the a.
  std::vector<std::uint8_t> with_nul = Utf16(u"a", false);
  with_nul.insert(with_nul.end(), {0, 0, 'b', 0, 0, 0});
  // Three letters, a NUL and one stray byte make nine bytes, which do not divide into 16-bit
  // units, so only a hex form can bring them back.
  std::vector<std::uint8_t> odd = Utf16(u"abc", true);
  odd.push_back(0x41);
  // The rows cover the forms the writer has to choose between. A type 4 value of three or five
  // bytes does not fit dword:, 26, 27 and 53 bytes sit around the line breaks of long data, and
  // the two large type numbers need all eight hex digits.
  const RegValue values[] = {
      MakeRegValue(L"plain", 1, Utf16(u"C:\\a \"b\".exe", true)),
      MakeRegValue(L"", 1, Utf16(u"default", true)),
      MakeRegValue(L"empty", 1, Utf16(u"", true)),
      MakeRegValue(L"unterminated", 1, Utf16(u"ab", false)),
      MakeRegValue(L"embedded nul", 1, with_nul),
      MakeRegValue(L"odd length", 1, odd),
      MakeRegValue(L"line break", 1, Utf16(u"a\r\nb", true)),
      MakeRegValue(L"no data", 1, {}),
      MakeRegValue(L"non-ascii \u00e9\u4e2d", 1, Utf16(u"\u00fc\u0416", true)),
      MakeRegValue(L"ends in backslash", 1, Utf16(u"C:\\", true)),
      MakeRegValue(L"expand", 2, Utf16(u"%SystemRoot%\\x.exe", true)),
      MakeRegValue(L"multi", 7, Utf16(std::u16string(u"one\0two\0", 8), true)),
      MakeRegValue(L"dword", 4, {0x2A, 0, 0, 0x80}),
      // Four different bytes: any byte order but the right one reads back different.
      MakeRegValue(L"asymmetric dword", 4, {0x78, 0x56, 0x34, 0x12}),
      MakeRegValue(L"short dword", 4, {1, 2, 3}),
      MakeRegValue(L"long dword", 4, {1, 2, 3, 4, 5}),
      MakeRegValue(L"qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}),
      MakeRegValue(L"binary 0", 3, {}),
      MakeRegValue(L"binary 26", 3, CountingBytes(26)),
      MakeRegValue(L"binary 27", 3, CountingBytes(27)),
      MakeRegValue(L"binary 53", 3, CountingBytes(53)),
      MakeRegValue(L"none", 0, CountingBytes(3)),
      MakeRegValue(L"big endian", 5, {0, 0, 0, 1}),
      MakeRegValue(L"link", 6, Utf16(u"\\Registry\\Machine", false)),
      MakeRegValue(L"resource list", 8, CountingBytes(40)),
      MakeRegValue(L"odd type", 0x12345678, CountingBytes(5)),
      MakeRegValue(L"all bits type", 0xFFFFFFFF, {}),
      MakeRegValue(L"quote \" and \\ in the name", 1, Utf16(u"x", true)),
      MakeRegValue(L"[looks like a key]", 1, Utf16(u"]", true)),
  };
  RegKey key;
  key.root_name = L"HKCU";
  // The closing bracket inside the path must not end the key line early.
  key.display_path = L"Software\\Ostrivex Test\\[odd] key";
  key.values.assign(std::begin(values), std::end(values));
  const RegFileRead read = ParseRegFile(FileBytes(std::wstring(kRegHeader) + FormatRegKeyBlock(key, L"")));
  ASSERT_TRUE(read.ok) << read.error_line << ": " << read.error;
  ASSERT_EQ(read.keys.size(), 1u);
  EXPECT_EQ(read.keys[0].path, L"HKEY_CURRENT_USER\\Software\\Ostrivex Test\\[odd] key");
  // The loop below indexes the values read by the position of those written, so a different count
  // has to stop the test here.
  ASSERT_EQ(read.keys[0].values.size(), std::size(values));
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const RegFileValue& back = read.keys[0].values[i];
    EXPECT_EQ(back.name, values[i].name) << i;
    EXPECT_EQ(back.type, values[i].type) << i;
    EXPECT_EQ(back.data, values[i].data) << i;
    EXPECT_FALSE(back.remove);
  }
}

TEST(RegFileRead, KeysInOrderWithCommentsBlankLinesAndContinuations) {
  // The text mixes both kinds of line ending and indents continued lines with blanks and a tab.
  // The first value is spread over three lines and must still give the four bytes 1, 2, 3, 4.
  const std::wstring text =
      L"Windows Registry Editor Version 5.00\r\n\r\n"
      L"; a comment\r\n"
      L"[HKEY_LOCAL_MACHINE\\Software\\A]\r\n"
      L"\"b\"=hex:01,02,\\\r\n"
      L"  03,\\\n"
      L"\t04\r\n"
      L"@=dword:1\r\n"
      L"\"order\"=dword:12345678\r\n"
      L"\r\n"
      L"[HKEY_LOCAL_MACHINE\\Software\\A\\Sub]\r\n"
      L"\r\n"
      L"[-HKEY_LOCAL_MACHINE\\Software\\Gone]\r\n"
      L"[HKEY_LOCAL_MACHINE\\Software\\B]\n"
      L"\"del\"=-\n";
  const RegFileRead read = ParseRegFile(FileBytes(text));
  ASSERT_TRUE(read.ok) << read.error_line << ": " << read.error;
  ASSERT_EQ(read.keys.size(), 4u);
  ASSERT_EQ(read.keys[0].values.size(), 3u);
  EXPECT_EQ(read.keys[0].values[0].data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // The sign @ stands for the default value, which has an empty name.
  EXPECT_EQ(read.keys[0].values[1].name, L"");
  // A dword may have fewer than eight digits: 1 is read as the number 1 and stored as 01 00 00 00.
  EXPECT_EQ(read.keys[0].values[1].data, (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(read.keys[0].values[2].type, 4u);
  EXPECT_EQ(read.keys[0].values[2].data, (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12})) << "little-endian";
  // A key with no values is still reported, since a restore may have to create it.
  EXPECT_TRUE(read.keys[1].values.empty());
  // The minus sign after the bracket sets the remove flag and does not become part of the path.
  EXPECT_TRUE(read.keys[2].remove);
  EXPECT_EQ(read.keys[2].path, L"HKEY_LOCAL_MACHINE\\Software\\Gone");
  ASSERT_EQ(read.keys[3].values.size(), 1u);
  EXPECT_TRUE(read.keys[3].values[0].remove);
  // The lookup ignores case but wants the whole path, so the parent of a listed key is not found.
  EXPECT_NE(FindRegFileKey(read.keys, L"hkey_local_machine\\software\\a\\SUB"), nullptr);
  EXPECT_EQ(FindRegFileKey(read.keys, L"HKEY_LOCAL_MACHINE\\Software"), nullptr);
}

TEST(RegFileRead, BrokenInputStopsWithTheLineOfTheFault) {
  const std::wstring header = L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t line;
  } cases[] = {
      {"no byte-order mark", std::string("W\0i\0", 4), 0},
      {"odd byte count", FileBytes(header) + "x", 0},
      {"empty", "", 0},
      {"wrong header", FileBytes(L"REGEDIT4\r\n"), 1},
      {"value before any key", FileBytes(L"Windows Registry Editor Version 5.00\r\n\"a\"=\"b\"\r\n"), 2},
      {"unclosed name", FileBytes(header + L"\"a=\"b\"\r\n"), 4},
      {"unclosed data", FileBytes(header + L"\"a\"=\"b\r\n"), 4},
      {"other escape", FileBytes(header + L"\"a\"=\"b\\n\"\r\n"), 4},
      {"text after the quote", FileBytes(header + L"\"a\"=\"b\" x\r\n"), 4},
      {"no equals sign", FileBytes(header + L"\"a\" \"b\"\r\n"), 4},
      {"dword of 9 digits", FileBytes(header + L"\"a\"=dword:000000001\r\n"), 4},
      {"dword not hex", FileBytes(header + L"\"a\"=dword:0000000g\r\n"), 4},
      {"empty dword", FileBytes(header + L"\"a\"=dword:\r\n"), 4},
      {"one-digit byte", FileBytes(header + L"\"a\"=hex:1,02\r\n"), 4},
      {"empty byte", FileBytes(header + L"\"a\"=hex:01,,02\r\n"), 4},
      {"trailing comma", FileBytes(header + L"\"a\"=hex:01,\r\n"), 4},
      {"type not hex", FileBytes(header + L"\"a\"=hex(z):01\r\n"), 4},
      {"type too long", FileBytes(header + L"\"a\"=hex(123456789):01\r\n"), 4},
      {"type unclosed", FileBytes(header + L"\"a\"=hex(2:01\r\n"), 4},
      {"unknown data", FileBytes(header + L"\"a\"=word:1\r\n"), 4},
      {"continued at the end", FileBytes(header + L"\"a\"=hex:01,\\"), 4},
      {"bad byte on a continuation", FileBytes(header + L"\"a\"=hex:01,\\\r\n0x\r\n"), 5},
      {"key line unclosed", FileBytes(header + L"[HKEY_CURRENT_USER\\L\r\n"), 4},
      {"key line with text after", FileBytes(header + L"[HKEY_CURRENT_USER\\L] x\r\n"), 4},
      {"empty key", FileBytes(header + L"[]\r\n"), 4},
      {"value under a deleted key", FileBytes(header + L"[-HKEY_CURRENT_USER\\L]\r\n\"a\"=-\r\n"), 5},
  };
  for (const Case& c : cases) {
    const RegFileRead read = ParseRegFile(c.bytes);
    EXPECT_FALSE(read.ok) << c.what;
    EXPECT_EQ(read.error_line, c.line) << c.what;
    EXPECT_FALSE(read.error.empty()) << c.what;
    // A fault drops the keys read before it as well. In the cases built on the header, K was
    // already read, and a caller must not be handed half a file.
    EXPECT_TRUE(read.keys.empty()) << c.what;
  }
}

TEST(RegFileRead, LiveKeyPathMapsOnlyTheBackedUpKeyAndItsSubkeys) {
  // The file names the key by its displayed path and the live path has neither root nor
  // Wow6432Node. The match ignores case, and what follows the backed-up key is added to the live
  // path, so X\Sub\Deeper gives SOFTWARE\X\Sub\Deeper. XY begins with the same letters but is
  // another key, and a trailing backslash with no name after it is refused.
  const std::wstring file_key = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\X";
  const std::wstring live_key = L"SOFTWARE\\X";
  struct Case {
    const wchar_t* file_path;
    bool maps;
    const wchar_t* live;
  } cases[] = {
      {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\X", true, L"SOFTWARE\\X"},
      {L"hkey_local_machine\\software\\wow6432node\\x\\Sub\\Deeper", true, L"SOFTWARE\\X\\Sub\\Deeper"},
      {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\XY", false, L""},
      {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\X\\", false, L""},
      {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node", false, L""},
      {L"HKEY_CURRENT_USER\\SOFTWARE\\Wow6432Node\\X\\Sub", false, L""},
  };
  for (const Case& c : cases) {
    std::wstring live = L"unchanged";
    EXPECT_EQ(LiveKeyPath(file_key, live_key, c.file_path, live), c.maps) << c.file_path;
    // The output is compared only after a match; for a refused path the test asks nothing of it.
    if (c.maps) {
      EXPECT_EQ(live, c.live) << c.file_path;
    }
  }
}

}  // namespace
