// The feedback form's decoding: Latin-1 escapes, numeric references for characters above U+00FF,
// and bodies that are broken one way per case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/form_decode.h"

namespace {

TEST(FormValue, DecodesEscapesAndReferences) {
  const struct {
    std::string encoded;
    std::string decoded;  // UTF-8
  } cases[] = {
      {"a%20b", "a b"},
      {"a+b", "a b"},
      {"%2d%5f%2e", "-_."},
      {"%c9", "\xC3\x89"},             // É, a Latin-1 character
      {"%C9t%e9", "\xC3\x89t\xC3\xA9"},  // either case of hex digit
      {"\xE9", "\xC3\xA9"},            // a raw byte is a Latin-1 character as well
      {"%26%231046%3b", "\xD0\x96"},   // Ж as the program sends it
      {"&#1046;", "\xD0\x96"},
      {"&#x416;&#X416;", "\xD0\x96\xD0\x96"},
      {"&#128512;", "\xF0\x9F\x98\x80"},  // above the BMP
      {"&#0001046;", "\xD0\x96"},         // leading zeros
      {"%00", std::string(1, '\0')},
      // A UTF-16 sender's surrogate pair, one reference each, is one character.
      {"&#55357;&#56832;", "\xF0\x9F\x98\x80"},
      {"%26%2355357%3b%26%2356832%3b", "\xF0\x9F\x98\x80"},
      {"&#xD83D;&#xDE00;!", "\xF0\x9F\x98\x80!"},
      // References that name no character stay literal text.
      {"&#55296;", "&#55296;"},      // a lone surrogate
      {"&#xDFFF;", "&#xDFFF;"},
      {"&#56832;&#55357;", "&#56832;&#55357;"},  // low before high: two lone ones
      {"&#55357;x&#56832;", "&#55357;x&#56832;"},
      {"&#55357;&#55357;&#56832;", "&#55357;\xF0\x9F\x98\x80"},
      {"&#55357;&#65;", "&#55357;A"},
      {"&#1114112;", "&#1114112;"},  // above U+10FFFF
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"&#0;", "&#0;"},
      {"&#1046", "&#1046"},  // no ";"
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&#12a;", "&#12a;"},
      {"&#x41G;", "&#x41G;"},
      {"&amp;", "&amp;"},
      {"&#", "&#"},
      {"&", "&"},
      {"&&#65;", "&A"},
  };
  for (const auto& c : cases) {
    std::string value = "untouched";
    ASSERT_TRUE(decode_form_value(c.encoded, value)) << c.encoded;
    EXPECT_EQ(value, c.decoded) << c.encoded;
  }
}

TEST(FormValue, BrokenEscapesAreRefused) {
  for (const char* encoded : {"%", "a%", "%4", "a%4", "%zz", "%4g", "%g4", "%%41", "%-1"}) {
    std::string value = "untouched";
    EXPECT_FALSE(decode_form_value(encoded, value)) << encoded;
    EXPECT_EQ(value, "untouched") << encoded;
  }
}

TEST(FormBody, TheProgramsFieldsInOrder) {
  std::vector<FormField> fields;
  ASSERT_TRUE(decode_form("text=Scan%20%c9%26%231046%3b&OS=Windows%20XP&BITS=32%20bits&LANG=English&VER=8%2e5%2e1"
                          "&INFECTION=Rogue%7cFake&IMPORTANT=",
                          fields));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"text", "Scan \xC3\x89\xD0\x96"}, {"OS", "Windows XP"},         {"BITS", "32 bits"}, {"LANG", "English"},
      {"VER", "8.5.1"},                  {"INFECTION", "Rogue|Fake"}, {"IMPORTANT", ""},
  };
  ASSERT_EQ(fields.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(fields[i].name, expected[i].first);
    EXPECT_EQ(fields[i].value, expected[i].second) << fields[i].name;
  }
}

TEST(FormBody, EscapedSeparatorsStayInTheValue) {
  std::vector<FormField> fields;
  ASSERT_TRUE(decode_form("text=a%26b%3dc&&OS=x&", fields));
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].value, "a&b=c");
  EXPECT_EQ(fields[1].name, "OS");
  ASSERT_TRUE(decode_form("text=a=b", fields));
  EXPECT_EQ(fields[0].value, "a=b");
  // A name is not reference-decoded: only values carry the program's references.
  ASSERT_TRUE(decode_form("%26%2365%3b=1", fields));
  EXPECT_EQ(fields[0].name, "&#65;");
}

TEST(FormBody, MalformedBodiesLeaveTheOutputAlone) {
  for (const char* body : {"", "&", "&&", "text", "text=a&OS", "text=%", "text=ok&OS=%4", "OS=%zz", "%zz=1"}) {
    std::vector<FormField> fields = {{"kept", "kept"}};
    EXPECT_FALSE(decode_form(body, fields)) << body;
    ASSERT_EQ(fields.size(), 1u) << body;
    EXPECT_EQ(fields[0].name, "kept");
  }
}

TEST(CharacterReferences, Latin1BytesBecomeUtf8) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const std::string utf8 = decode_character_references(all);
  // 127 ASCII characters of one byte, 128 Latin-1 characters of two.
  EXPECT_EQ(utf8.size(), 127u + 2u * 128u);
  EXPECT_EQ(utf8.substr(utf8.size() - 2), "\xC3\xBF");  // ÿ
}

}  // namespace
