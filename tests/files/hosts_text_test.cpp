// Which lines of a HOSTS file the HOSTS tab shows, and what a reset keeps of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/hosts_text.h"
#include "platform/text.h"

namespace {

// `count` active lines "10.0.0.<n> site<n>.example".
std::string ActiveLines(int count, const char* line_end) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    text += "10.0.0." + std::to_string(n) + " site" + std::to_string(n) + ".example" + line_end;
  }
  return text;
}

std::wstring Shown(const std::string& bytes) { return HostsShownText(SplitTextLines(bytes)); }

struct ShownCase {
  const char* name;
  std::string bytes;
  std::wstring shown;
};

TEST(HostsText, ShownLines) {
  // Shown lines end with a lone line feed whatever the input used, so this one text serves the CR
  // LF and the LF cases alike.
  std::wstring first20;
  for (int n = 1; n <= 20; ++n) {
    first20 += L"10.0.0." + std::to_wstring(n) + L" site" + std::to_wstring(n) + L".example\n";
  }
  const std::vector<ShownCase> cases = {
      {"empty file", "", L""},
      {"only comments and blank lines", "# a\r\n\r\n#127.0.0.1 x\n   \n\t\r\n  # indented\n", L""},
      {"one active line between comments", "# c\r\n127.0.0.1\tlocalhost\r\n# d\r\n",
       L"127.0.0.1\tlocalhost\n"},
      {"no line feed after the last line", "# c\n1.2.3.4 bad.example", L"1.2.3.4 bad.example\n"},
      {"a comment after the mapping keeps the line", "1.2.3.4 a # why\n", L"1.2.3.4 a # why\n"},
      {"indented mapping is shown as it is", "  1.2.3.4 a\n", L"  1.2.3.4 a\n"},
      {"20 active lines, CR LF", ActiveLines(20, "\r\n"), first20},
      {"21 active lines: the 21st is cut", ActiveLines(21, "\r\n"), first20 + L"[...]\n"},
      {"25 active lines, LF", ActiveLines(25, "\n"), first20 + L"[...]\n"},
      {"25 active lines between comments", "# head\n" + ActiveLines(10, "\n") + "# mid\n\n" +
                                               ActiveLines(25, "\n").substr(ActiveLines(10, "\n").size()),
       first20 + L"[...]\n"},
      {"ANSI bytes read one character each", "1.2.3.4 caf\xE9\n", L"1.2.3.4 caf\u00E9\n"},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Shown(c.bytes), c.shown);
  }
}

struct ResetCase {
  const char* name;
  std::string bytes;
  // The text before WithCrLf: lone line feeds, and none after the default line.
  std::string content;
};

TEST(HostsText, ResetKeepsTheCommentsInOrderThenTheDefaultLine) {
  // "#last" comes without a line end and must gain one, or the default line would be glued to the
  // comment. The zero-byte case passes the length 6 because a string built from the bare literal
  // would stop at the zero.
  const std::vector<ResetCase> cases = {
      {"missing or empty file", "", "127.0.0.1\tlocalhost"},
      {"only active lines", ActiveLines(25, "\r\n"), "127.0.0.1\tlocalhost"},
      {"comments between mappings, CR LF",
       "# Copyright\r\n#\r\n1.2.3.4 bank.example\r\n# keep me\r\n\r\n127.0.0.1 localhost\r\n#last",
       "# Copyright\n#\n# keep me\n#last\n127.0.0.1\tlocalhost"},
      {"LF only", "#a\n5.5.5.5 x\n#b\n", "#a\n#b\n127.0.0.1\tlocalhost"},
      {"an indented comment is a comment", "  # indented\n\t#tab\n", "  # indented\n\t#tab\n127.0.0.1\tlocalhost"},
      {"a mapping with a trailing comment goes", "1.2.3.4 a # why\n", "127.0.0.1\tlocalhost"},
      {"8-bit bytes of a comment are kept as they were", "# caf\xE9 \xFF\r\n", "# caf\xE9 \xFF\n127.0.0.1\tlocalhost"},
      {"a byte-order mark stays in front", "\xEF\xBB\xBF# first\r\n1.1.1.1 a\r\n",
       "\xEF\xBB\xBF# first\n127.0.0.1\tlocalhost"},
      {"a zero byte does not end the text", std::string("# a\0b\n", 6) + "#c\n",
       std::string("# a\0b\n", 6) + "#c\n127.0.0.1\tlocalhost"},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HostsResetContent(c.bytes), c.content);
  }
}

TEST(HostsText, LineEndsForTheDisk) {
  // Only a line feed without a carriage return before it gains one; a lone carriage return stays
  // as it is.
  EXPECT_EQ(WithCrLf("#a\n#b\n127.0.0.1\tlocalhost"), "#a\r\n#b\r\n127.0.0.1\tlocalhost");
  EXPECT_EQ(WithCrLf("\n"), "\r\n");
  EXPECT_EQ(WithCrLf("a\r\nb"), "a\r\nb") << "an existing CR LF is not doubled";
  EXPECT_EQ(WithCrLf("a\rb"), "a\rb");
  EXPECT_EQ(WithCrLf(""), "");
}

TEST(HostsText, InactiveLines) {
  for (const wchar_t* line : {L"", L" ", L"\t \r", L"#", L"# x", L"   #x"}) {
    EXPECT_TRUE(IsInactiveHostsLine(line)) << to_utf8(line);
  }
  // In "x#" the mark follows another character, so the line counts as active; only blanks may
  // stand before a comment's '#'.
  for (const wchar_t* line : {L"127.0.0.1 localhost", L" 1.2.3.4 a", L"x#"}) {
    EXPECT_FALSE(IsInactiveHostsLine(line)) << to_utf8(line);
  }
}

}  // namespace
