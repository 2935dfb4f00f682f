// The comparison of a key's API listing with its saved file's listing, round by round.
#include "reg/hidden_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::wstring>;

std::wstring Describe(const std::optional<HiddenItem>& item) {
  if (!item) return L"none";
  return (item->is_key ? L"key " : L"value ") + item->name + L" @" + std::to_wstring(item->position);
}

TEST(HiddenEntries, FirstHiddenItemOfTheFile) {
  struct Case {
    const char* what;
    Names api_values, api_subkeys, file_values, file_subkeys;
    std::vector<HiddenItem> handled;
    std::wstring expected;
  };
  const std::vector<Case> cases = {
      {"same listings", {L"A", L""}, {L"K"}, {L"", L"A"}, {L"K"}, {}, L"none"},
      {"names compare without case", {L"Vendor Tool"}, {L"Parameters"}, {L"VENDOR TOOL"}, {L"parameters"}, {},
       L"none"},
      {"a hidden value, in file order", {L"A"}, {}, {L"A", L"x", L"y"}, {}, {}, L"value x @1"},
      {"the hidden default value", {L"A"}, {}, {L"A", L""}, {}, {}, L"value  @1"},
      {"values come before subkeys", {}, {}, {L"v"}, {L"k"}, {}, L"value v @0"},
      {"a hidden subkey", {}, {L"K"}, {}, {L"K", L"Rootkit"}, {}, L"key Rootkit @1"},
      {"a handled item is passed over", {}, {}, {L"x", L"y"}, {}, {{false, L"X", 0}}, L"value y @1"},
      {"a handled value does not hide a subkey of its name", {}, {}, {L"x"}, {L"x"}, {{false, L"x", 0}},
       L"key x @0"},
      {"an API item the file lacks is no finding", {L"only-api"}, {L"only-api"}, {}, {}, {}, L"none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Describe(NextHiddenItem(c.api_values, c.api_subkeys, c.file_values, c.file_subkeys, c.handled)),
              c.expected);
  }
}

// Two hidden values of one key: the first round finds the first, whose removal rewrites the file;
// the next round, over the new file, finds the second; a third finds nothing.
TEST(HiddenEntries, TwoHiddenValuesOverTwoRounds) {
  const Names api = {L"Vendor"};
  std::vector<HiddenItem> handled;
  Names file = {L"Vendor", L"one", L"two"};
  auto first = NextHiddenItem(api, {}, file, {}, handled);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, L"one");
  handled.push_back(*first);
  file = {L"Vendor", L"two"};  // "one" removed and the file restored
  auto second = NextHiddenItem(api, {}, file, {}, handled);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, L"two");
  EXPECT_EQ(second->position, 1u);
  handled.push_back(*second);
  // "two" was not removed (the user kept it): the file still holds it, and it is not found again.
  EXPECT_FALSE(NextHiddenItem(api, {}, file, {}, handled));
}

}  // namespace
