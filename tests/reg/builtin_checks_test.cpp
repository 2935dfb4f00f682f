// The shape of the built-in check table: the groups in the order the scan runs them, how many rows
// each holds, and which rows may use the 32-bit view.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "reg/builtin_checks.h"

namespace {

// Walks the static check table without touching the registry, and pins its group order and row
// counts, the rows that may use the 32-bit view, and the tags and key paths. A row added to or
// removed from the table makes the counts here fail until they are updated.
TEST(BuiltinCheckTable, GroupsRunInOrderWithTheirRowCounts) {
  std::map<int, int> counts;
  int last_group = 0;
  for (const BuiltinRow& row : BuiltinCheckRows()) {
    EXPECT_GE(row.group, last_group) << "a group's rows run together, the groups in order";
    last_group = row.group;
    ++counts[row.group];
  }
  const std::map<int, int> expected = {{1, 31}, {2, 21}, {3, 32}, {4, 12}, {5, 12}, {6, 16},
                                       {7, 1},  {8, 3},  {9, 2},  {10, 5}, {11, 4}, {12, 5}};
  EXPECT_EQ(counts, expected);
}

TEST(BuiltinCheckTable, OnlyPolicyAndSecurityRowsLookAtTheMachinesThirtyTwoBitView) {
  // Indexed directly by group number 1 to 12, so slot 0 stays unused.
  int per_group[13] = {};
  for (const BuiltinRow& row : BuiltinCheckRows()) {
    EXPECT_TRUE(row.view == 0x100 || row.view == 0x200) << row.group;
    if (row.view != 0x200) continue;
    EXPECT_EQ(row.root, BuiltinRoot::kLocalMachine);
    ++per_group[row.group];
  }
  EXPECT_EQ(per_group[kGroupPolicies], 11);
  EXPECT_EQ(per_group[kGroupSecurity], 7);
  int others = 0;
  for (int group = 3; group <= 12; ++group) others += per_group[group];
  EXPECT_EQ(others, 0);
}

TEST(BuiltinCheckTable, EveryValueRowIsTaggedAndNamesItsKey) {
  for (const BuiltinRow& row : BuiltinCheckRows()) {
    EXPECT_FALSE(std::wstring(row.key_path).empty()) << row.group;
    // Rows of these two routines may leave the tag empty; for all others it is required.
    bool recorded_here = row.routine != BuiltinRoutine::kBrowserCommand && row.routine != BuiltinRoutine::kMissingValue;
    if (recorded_here) {
      EXPECT_FALSE(std::wstring(row.tag).empty()) << row.group;
    }
  }
}

}  // namespace
