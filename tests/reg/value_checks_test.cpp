// The verdict of a single-value check on the data it reads, and the bytes its rows write.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "reg/value_checks.h"

namespace {

// Takes ints so that hex values and character literals can stand in one list; the cast keeps only
// the low 8 bits of each.
ValueBytes Bytes(std::initializer_list<int> list) {
  ValueBytes bytes;
  for (int b : list) bytes.push_back(static_cast<std::uint8_t>(b));
  return bytes;
}

// The forms a row gives decide the rule. With neither, any data is a finding. With bad bytes, data
// is a finding once it begins with them and the good form is not compared, so 5 against bad 0 and
// good 2 passes. With a good form alone, the data must equal it byte for byte, length included.
TEST(JudgeValueData, Table) {
  const ValueBytes zero = DwordBytes(0);
  const ValueBytes two = DwordBytes(2);
  const ValueBytes five = DwordBytes(5);
  const ValueBytes good_text = StringBytes(L"\"%1\" %*");
  // The extra unit comes after the NUL, so the text up to its NUL is still the good one and only
  // the length differs, 18 bytes against 16.
  ValueBytes good_text_longer = good_text;
  good_text_longer.push_back(0x41);
  good_text_longer.push_back(0);
  // Drops just the two bytes of the NUL; every character stays, so that row turns on the missing
  // terminator alone.
  const ValueBytes good_text_shorter(good_text.begin(), good_text.end() - 2);
  ValueBytes zero_then_more = zero;
  zero_then_more.push_back(7);
  struct Case {
    const char* what;
    ValueBytes data;
    // nullopt means the row has no such form. An empty text is still a form, two NUL bytes long,
    // which a value of no bytes does not equal.
    std::optional<ValueBytes> bad;
    std::optional<ValueBytes> good;
    ValueFinding expected;
  };
  const Case cases[] = {
      {"absent form: any value is the finding", five, std::nullopt, std::nullopt, ValueFinding::kRemove},
      {"absent form: an empty value as well", {}, std::nullopt, std::nullopt, ValueFinding::kRemove},
      {"bad number present", zero, zero, two, ValueFinding::kReplace},
      {"another number", five, zero, two, ValueFinding::kNone},
      {"data that merely starts with the bad bytes", zero_then_more, zero, two, ValueFinding::kReplace},
      {"empty data never matches bad bytes", {}, zero, two, ValueFinding::kNone},
      {"shorter than the bad bytes", Bytes({0, 0}), zero, two, ValueFinding::kNone},
      {"good text exactly", good_text, std::nullopt, good_text, ValueFinding::kNone},
      {"good text with trailing bytes", good_text_longer, std::nullopt, good_text, ValueFinding::kReplace},
      {"good text cut short", good_text_shorter, std::nullopt, good_text, ValueFinding::kReplace},
      {"another text", StringBytes(L"evil.exe \"%1\""), std::nullopt, good_text, ValueFinding::kReplace},
      {"empty value against a good text", {}, std::nullopt, good_text, ValueFinding::kReplace},
      {"empty good text, empty value", {}, std::nullopt, StringBytes(L""), ValueFinding::kReplace},
      {"empty good text, single NUL", StringBytes(L""), std::nullopt, StringBytes(L""), ValueFinding::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(JudgeValueData(c.data, c.bad, c.good), c.expected) << c.what;
}

TEST(ValueBytes, DwordIsLittleEndian) {
  EXPECT_EQ(DwordBytes(2), Bytes({2, 0, 0, 0}));
  EXPECT_EQ(DwordBytes(0x12345678u), Bytes({0x78, 0x56, 0x34, 0x12}));
}

TEST(ValueBytes, StringIsUtf16WithItsNul) {
  EXPECT_EQ(StringBytes(L""), Bytes({0, 0}));
  EXPECT_EQ(StringBytes(L"cmd"), Bytes({'c', 0, 'm', 0, 'd', 0, 0, 0}));
  EXPECT_EQ(StringBytes(L"\u00e9"), Bytes({0xE9, 0, 0, 0}));
}

// The comparison the checks match value names and accepted texts with.
TEST(SameTextIgnoringCase, Table) {
  EXPECT_TRUE(equal_ignoring_case(L"ConsentPromptBehaviorAdmin", L"consentpromptbehavioradmin"));
  EXPECT_TRUE(equal_ignoring_case(L"", L""));
  // A shared beginning is not a match: here and below, the first text is a prefix of the second.
  EXPECT_FALSE(equal_ignoring_case(L"AutoRun", L"AutoRunX"));
  EXPECT_FALSE(equal_ignoring_case(L"", L"a"));
}

}  // namespace
