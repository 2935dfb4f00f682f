// Decoding of signature texts and the search order.
#include <gtest/gtest.h>

#include <string>

#include "db/byte_signature.h"
#include "platform/debug_log.h"

namespace {

TEST(AddSignature, DecodesPairsOfDigits) {
  struct Case {
    const wchar_t* text;
    std::vector<std::uint8_t> bytes;
  } const cases[] = {
      {L"4D5A", {0x4D, 0x5A}},
      {L"4D5A9", {0x4D, 0x5A, 0x09}},  // an odd last digit is read alone
      {L"4d5a", {0x4D, 0x5A}},
      {L"ZZ11", {0x00, 0x11}},         // no number: 0
      {L"1Z", {0x01}},                 // one digit, then no more
  };
  for (const Case& c : cases) {
    SignatureList list;
    add_signature(list, L"Family", c.text);
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items[0].bytes, c.bytes) << testing::PrintToString(std::wstring(c.text));
    EXPECT_EQ(list.items[0].length, c.bytes.size());
    EXPECT_EQ(list.items[0].text, c.text);
  }
  SignatureList list;
  add_signature(list, L"Family", L"");
  EXPECT_TRUE(list.items.empty());  // would match everywhere
}

TEST(FindSignature, EarliestPositionThenListOrder) {
  SignatureList list;
  add_signature(list, L"Late", L"434445");   // "CDE"
  add_signature(list, L"Early", L"4243");    // "BC"
  add_signature(list, L"SameSpot", L"42");   // "B"
  add_signature(list, L"Tail", L"5859");     // "XY"
  struct Case {
    std::string buffer;
    int found;
  } const cases[] = {
      {"ABCDEF", 1},  // "BC" at 1 before "CDE" at 2; "B" also at 1 but listed later
      {"AACDEF", 0},
      {"AAAAXY", 3},  // ends exactly at the end
      {"AAAAAX", -1}, // one byte short
      {"", -1},
  };
  SignatureList prepared = list;  // the list itself stays unprepared: the simple search answers
  prepare_signatures(prepared);
  for (const Case& c : cases) {
    const auto* buffer = reinterpret_cast<const std::uint8_t*>(c.buffer.data());
    EXPECT_EQ(find_signature(buffer, c.buffer.size(), list), c.found) << c.buffer;
    EXPECT_EQ(find_signature_simple(buffer, c.buffer.size(), prepared), c.found) << c.buffer;
    EXPECT_EQ(find_signature(buffer, c.buffer.size(), prepared), c.found) << c.buffer << " through the index";
  }
  EXPECT_EQ(find_signature(reinterpret_cast<const std::uint8_t*>("BC"), 2, SignatureList{}), -1);
}

}  // namespace
