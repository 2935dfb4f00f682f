// Editing hives in memory and on disk: values, key trees, data replacement, the allocator's limits,
// and refusals that must leave the hive exactly as it was.
#include <functional>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/hive/hive_test_util.h"
#include "tests/hive/hive_walker.h"

namespace {

using namespace hive_test;

std::uint32_t NkField(const Hive& hive, std::uint32_t node, std::uint32_t field) {
  return Le32At(hive.buffer, 0x1000 + node + field);
}

TEST(HiveDelValue, RemovesOneEntryAndKeepsTheOrder) {
  const std::vector<std::string> all = {"@", "1", "2", "3"};
  for (std::size_t gone = 0; gone < all.size(); ++gone) {
    SCOPED_TRACE(all[gone]);
    auto hive = LoadShared("yarp-StringValuesHive");
    const std::uint32_t key = Node(*hive, "\\key");
    ASSERT_EQ(ValueNames(*hive, key), all);
    EXPECT_EQ(del_value(key, *hive, all[gone]), 0);
    std::vector<std::string> rest = all;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(gone));
    EXPECT_EQ(ValueNames(*hive, key), rest);
    EXPECT_EQ(NkField(*hive, key, 0x24), 3u);
    EXPECT_TRUE(hive->state & kHiveChanged);
    // The other values still read their own data.
    EXPECT_EQ(GetValueData("1", *hive, key).has_value(), all[gone] != "1");
  }
}

TEST(HiveDelValue, LastValueLeavesNoList) {
  auto hive = LoadShared("yarp-StringValuesHive");
  const std::uint32_t key = Node(*hive, "\\key");
  for (const char* name : {"3", "@", "2", "1"}) EXPECT_EQ(del_value(key, *hive, name), 0) << name;
  EXPECT_EQ(NkField(*hive, key, 0x24), 0u);
  EXPECT_EQ(NkField(*hive, key, 0x28), 0xFFFFFFFFu);
  EXPECT_TRUE(ValueNames(*hive, key).empty());
  EXPECT_TRUE(check_cell_chains(*hive));
}

TEST(HiveDelValue, RefusalsChangeNothing) {
  auto hive = LoadShared("yarp-StringValuesHive");
  const std::vector<std::uint8_t> before = Image(*hive);
  const std::uint32_t key = Node(*hive, "\\key");
  const struct {
    std::uint32_t node;
    const char* name;
    const char* message;  // nullptr: refused without a line
  } cases[] = {
      {key, "", nullptr},
      {key, "nothere", "del_value: value nothere not found!"},
      {Node(*hive, "\\"), "@", "del_value: Key has no values!"},
      {0x1000, "1", "del_value: Key pointer not to 'nk' node!"},
      {0, "1", "del_value: Key pointer not to 'nk' node!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hive->messages.lines.clear();
    EXPECT_EQ(del_value(c.node, *hive, c.name), 1);
    if (c.message) {
      EXPECT_TRUE(HasMessage(hive->messages, c.message));
    }
    EXPECT_EQ(Image(*hive), before);
  }
  EXPECT_FALSE(hive->state & kHiveChanged);
}

TEST(HivePutValue, ShorterEqualAndLongerData) {
  const struct {
    const char* name;
    std::size_t length;
  } cases[] = {{"shorter", 2}, {"equal", 4}, {"longer", 300}, {"inline-sized", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto hive = LoadShared("yarp-StringValuesHive");
    const std::uint32_t key = Node(*hive, "\\key");
    const auto other = GetValueData("3", *hive, key);
    std::vector<std::uint8_t> data(c.length);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    EXPECT_EQ(put_buf2val("1", *hive, key, data), c.length);
    EXPECT_EQ(GetValueData("1", *hive, key), data);
    EXPECT_EQ(GetValueData("3", *hive, key), other);
    EXPECT_TRUE(check_cell_chains(*hive));
    // What was written reads back the same after a fresh load of the buffer.
    auto again = load_hive_bytes("again", Image(*hive));
    EXPECT_EQ(GetValueData("1", *again, key), data);
    EXPECT_EQ(again->state & kHiveNoAlloc, 0u);
  }
}

TEST(HivePutValue, InlineFormsStayInline) {
  auto hive = LoadShared("hivex-special");
  const std::uint32_t key = Node(*hive, "\\abcd_\xE4\xF6\xFC\xDF");
  const std::vector<std::uint8_t> dword = {1, 2, 3, 4};
  const std::uint32_t used = hive->used_cells;
  EXPECT_EQ(put_buf2val("abcd_\xE4\xF6\xFC\xDF", *hive, key, dword), 4u);
  EXPECT_EQ(GetValueData("abcd_\xE4\xF6\xFC\xDF", *hive, key), dword);
  EXPECT_EQ(hive->used_cells, used);  // no data cell was needed
  HiveValueInfo value;
  std::uint32_t position = 0;
  ex_next_v(key, *hive, value, position);
  EXPECT_TRUE(value.is_inline);
  EXPECT_EQ(value.inline_data, 0x04030201u);

  // Fewer bytes stay inline too, and the type is left alone.
  EXPECT_EQ(put_buf2val("abcd_\xE4\xF6\xFC\xDF", *hive, key, std::vector<std::uint8_t>{9, 8}), 2u);
  EXPECT_EQ(GetValueData("abcd_\xE4\xF6\xFC\xDF", *hive, key), (std::vector<std::uint8_t>{9, 8}));
  EXPECT_EQ(Le32At(hive->buffer, RecordPos(value.offset) + 4), 0x80000002u);
  EXPECT_EQ(Le32At(hive->buffer, RecordPos(value.offset) + 0xC), 4u);
  EXPECT_EQ(hive->used_cells, used);

  // Longer data moves out into a cell of its own.
  const std::vector<std::uint8_t> text = Bytes("a longer text than four bytes");
  EXPECT_EQ(put_buf2val("abcd_\xE4\xF6\xFC\xDF", *hive, key, text), text.size());
  EXPECT_EQ(GetValueData("abcd_\xE4\xF6\xFC\xDF", *hive, key), text);
  EXPECT_EQ(hive->used_cells, used + 1);
}

TEST(HivePutValue, RefusalsLeaveTheValue) {
  const struct {
    const char* file;
    const char* key;
    const char* value;
    std::size_t length;
    const char* message;
  } cases[] = {
      // yarp-StringValuesHive has one page with 3440 free bytes in 3 cells.
      {"yarp-StringValuesHive", "\\key", "1", 8000,
       "alloc_block: failed to alloc 8000 bytes, and hive expansion not implemented yet!"},
      {"yarp-StringValuesHive", "\\key", "nothere", 4, "put_buf2val: value nothere not found!"},
      {"yarp-StringValuesHive", "\\key", "1", 0, "put_buf2val: 1 : 0 bytes of data not written"},
      // Format 1.5 keeps data over 16344 bytes in "db" segments, which are not written.
      {"yarp-BigDataHive", "\\key_with_bigdata", "v", 10, "big data values (over 16344 bytes) are not written"},
      {"hivex-rlenvalue_test_hive", "\\ModerateValueParent", "3Bytes", 20000,
       "big data values (over 16344 bytes) are not written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto hive = LoadShared(c.file);
    const std::uint32_t key = Node(*hive, c.key);
    const std::vector<std::uint8_t> before = Image(*hive);
    EXPECT_EQ(put_buf2val(c.value, *hive, key, std::vector<std::uint8_t>(c.length, 0x41)), 0u);
    EXPECT_TRUE(HasMessage(hive->messages, c.message));
    if (std::string(c.message).find("alloc_block") != std::string::npos) {
      EXPECT_TRUE(HasMessage(hive->messages, "put_buf2val: 1 : alloc_val_data failed!"));
    }
    EXPECT_EQ(Image(*hive), before);
    EXPECT_FALSE(hive->state & kHiveChanged);
  }
}

TEST(HiveAlloc, SplitsFirstFitAndMergesOnFree) {
  auto hive = LoadShared("hivex-minimal");
  ASSERT_EQ(hive->free_cells, 1u);
  const std::uint32_t free_bytes = static_cast<std::uint32_t>(hive->free_bytes);
  const std::uint32_t a = alloc_block(*hive, 0, 10);  // 10 + 4 rounds up to 16
  const std::uint32_t b = alloc_block(*hive, a, 20);  // 24
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(b, a + 16);
  EXPECT_EQ(static_cast<std::int32_t>(Le32At(hive->buffer, 0x1000 + a)), -16);
  EXPECT_EQ(hive->free_bytes, free_bytes - 40u);
  EXPECT_TRUE(check_cell_chains(*hive));
  EXPECT_EQ(free_block(*hive, a), 0);
  EXPECT_EQ(free_block(*hive, a), 1);
  EXPECT_TRUE(HasMessage(hive->messages, "free_block: trying to free already free block!"));
  EXPECT_EQ(free_block(*hive, a + 8), 1);  // inside a cell, not a cell
  EXPECT_TRUE(HasMessage(hive->messages, "free_block: ran off end of page!?!? Error in chains?"));
  EXPECT_EQ(free_block(*hive, b), 0);  // merges with both neighbours
  EXPECT_EQ(hive->free_cells, 1u);
  EXPECT_EQ(hive->free_bytes, free_bytes);
  EXPECT_EQ(Le32At(hive->buffer, 0x1000 + a), free_bytes);
  EXPECT_TRUE(check_cell_chains(*hive));
  // The whole free cell, exactly, is still one allocation; one byte more is not.
  EXPECT_EQ(alloc_block(*hive, 0, free_bytes - 3), 0u);
  EXPECT_EQ(alloc_block(*hive, 0, free_bytes - 4), a);
  EXPECT_EQ(hive->free_cells, 0u);
  EXPECT_TRUE(fill_block(*hive, a, std::vector<std::uint8_t>(free_bytes - 4, 1)));
  EXPECT_FALSE(fill_block(*hive, a, std::vector<std::uint8_t>(free_bytes, 1)));
  EXPECT_TRUE(HasMessage(hive->messages, "fill_block: ERROR: block to small for data"));
}

TEST(HiveDelKey, DeletesWholeTreesDeepestFirst) {
  auto hive = LoadShared("yarp-BadListHive");
  // "\2" holds "subkey"; "\3" lists the very same "subkey" cell (a key with two parents).
  const std::uint32_t root = Node(*hive, "\\");
  const std::uint32_t used = hive->used_cells;
  std::uint32_t code = 99;
  EXPECT_EQ(rdel_keys(*hive, "2", root, code), 0);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(SubkeyNames(*hive, root), (std::vector<std::string>{"1", "3", "4"}));
  EXPECT_EQ(NkField(*hive, root, 0x14), 3u);
  EXPECT_EQ(hive->used_cells, used - 3);  // two nk cells and the index of "2"; the root index was replaced
  EXPECT_TRUE(check_cell_chains(*hive));
  // The second parent now lists a freed cell: walking it and deleting through it fail cleanly.
  const HiveWalk walk = WalkHive(*hive);
  EXPECT_GT(walk.errors, 0u);
  const std::vector<std::uint8_t> before = Image(*hive);
  EXPECT_EQ(rdel_keys(*hive, "3", root, code), 2);
  EXPECT_EQ(Image(*hive), before);
}

TEST(HiveDelKey, OnlySubkeyLeavesParentEmpty) {
  auto hive = LoadShared("yarp-ExtendedASCIIHive");
  const std::uint32_t root = Node(*hive, "\\");
  std::uint32_t code = 99;
  EXPECT_EQ(rdel_keys(*hive, "\xCBIGENAARDIG", root, code), 0);
  EXPECT_EQ(NkField(*hive, root, 0x14), 0u);
  EXPECT_EQ(NkField(*hive, root, 0x1C), 0xFFFFFFFFu);
  EXPECT_TRUE(SubkeyNames(*hive, root).empty());
  // Everything but the root and its security cell is free again, in one cell.
  EXPECT_EQ(hive->used_cells, 2u);
  EXPECT_EQ(hive->free_cells, 1u);
}

TEST(HiveDelKey, ThroughRiIndexes) {
  // The hive is full (no free cell holds a copy of a leaf list): leaves shrink inside their cells.
  auto hive = LoadShared("yarp-ManySubkeysHive");
  const std::uint32_t parent = Node(*hive, "\\key_with_many_subkeys");
  const std::uint32_t ri_cell = NkField(*hive, parent, 0x1C);
  std::uint32_t code = 99;
  EXPECT_EQ(rdel_keys(*hive, "2500", parent, code), 0);
  EXPECT_EQ(NkField(*hive, parent, 0x1C), ri_cell);
  EXPECT_FALSE(HasMessage(hive->messages, "hive expansion not implemented"));
  std::vector<std::string> names = SubkeyNames(*hive, parent);
  EXPECT_EQ(names.size(), 4999u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "2500"), 0);
  EXPECT_EQ(NkField(*hive, parent, 0x14), 4999u);

  // Emptying the first leaf list removes its entry from the "ri".
  const std::size_t ri = RecordPos(NkField(*hive, parent, 0x1C));
  const std::uint32_t leaves = Le32At(hive->buffer, ri) >> 16;
  const std::uint32_t first_leaf = Le32At(hive->buffer, RecordPos(Le32At(hive->buffer, ri + 4))) >> 16;
  for (std::uint32_t i = 0; i < first_leaf; ++i) {
    const std::string name = SubkeyNames(*hive, parent).front();
    ASSERT_EQ(del_key(*hive, parent, name), 0) << name;
  }
  EXPECT_TRUE(HasMessage(hive->messages, "del_key: need to delete ri-entry!"));
  const std::size_t ri_now = RecordPos(NkField(*hive, parent, 0x1C));
  EXPECT_EQ(Le32At(hive->buffer, ri_now) >> 16, leaves - 1);
  EXPECT_EQ(SubkeyNames(*hive, parent).size(), 4999u - first_leaf);
  EXPECT_TRUE(check_cell_chains(*hive));

  // The whole key: every leaf, the ri and the keys are freed; the root and its security cell stay.
  EXPECT_EQ(rdel_keys(*hive, "key_with_many_subkeys", Node(*hive, "\\"), code), 0);
  EXPECT_TRUE(HasMessage(hive->messages, "del_key: last ri deleted for"));
  EXPECT_EQ(WalkHive(*hive).keys, 1u);
  EXPECT_EQ(hive->used_cells, 2u);
  auto again = load_hive_bytes("again", Image(*hive));
  EXPECT_EQ(again->state & kHiveNoAlloc, 0u);
  EXPECT_EQ(WalkHive(*again).keys, 1u);
}

TEST(HiveDelKey, CodesOfDelKey) {
  auto hive = LoadShared("yarp-UnicodeHive");
  const std::uint32_t root = Node(*hive, "\\");
  HiveSubkey key;
  std::uint32_t position = 0;
  ex_next(root, *hive, position, key);
  const std::vector<std::uint8_t> before = Image(*hive);
  const struct {
    std::uint32_t parent;
    const char* name;
    int code;
    const char* message;
  } cases[] = {
      {0x1000, "x", 2, "add_key: current ptr not nk"},
      {key.offset + 4, "nothere", 1, "del_key: subkey nothere not found!"},
      {root, "nothere", 1, "del_key: subkey nothere not found!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(del_key(*hive, c.parent, c.name), c.code) << c.name;
    EXPECT_TRUE(HasMessage(hive->messages, c.message)) << c.message;
  }
  auto strings = LoadShared("yarp-StringValuesHive");
  EXPECT_EQ(del_key(*strings, Node(*strings, "\\key"), "x"), 3);
  EXPECT_TRUE(HasMessage(strings->messages, "del_key: key has no subkeys!"));
  EXPECT_EQ(del_key(*strings, Node(*strings, "\\"), "key"), 4);
  EXPECT_TRUE(HasMessage(strings->messages, "del_key: subkey key has subkeys or values. Not deleted."));
  EXPECT_EQ(Image(*hive), before);
}

TEST(HiveDelKey, RefusedTreesLeaveTheHiveAsItWas) {
  const std::vector<std::uint8_t> good = ReadBytes(HivesDir() / "yarp-ManySubkeysHive");
  auto probe = load_hive_bytes("many", good);
  const std::uint32_t parent = Node(*probe, "\\key_with_many_subkeys");
  const std::uint32_t deep = trav_path(*probe, 0, "\\key_with_many_subkeys\\4321", false);
  // The first subkey is deleted first, before any index around it has been replaced.
  const std::uint32_t first = trav_path(*probe, 0, "\\key_with_many_subkeys\\" + SubkeyNames(*probe, parent).front(), false);
  const std::uint32_t last_page = probe->page_starts.back();
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> patch;
    const char* key;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"empty name", [](auto&) {}, "", 1, nullptr},
      {"missing", [](auto&) {}, "nothere", 1, "rdel_keys: Key <nothere> not found"},
      {"damaged key deep down", [&](auto& b) { b[RecordPos(deep)] = 'x'; }, "key_with_many_subkeys", 2,
       "ex_next: ERROR: not 'nk' node at"},
      {"key lists itself", [&](auto& b) {
         PutLe32At(b, RecordPos(first) + 0x14, 1);
         PutLe32At(b, RecordPos(first) + 0x1C, Le32At(b, RecordPos(parent - 4) + 0x1C));
       }, "key_with_many_subkeys", 2, "lies on its own path, tree is corrupt"},
      {"subkey count larger than the index", [&](auto& b) { PutLe32At(b, RecordPos(deep) + 0x14, 3); },
       "key_with_many_subkeys", 2, "counts subkeys that its index does not hold"},
      {"no-allocation mode", [&](auto& b) { PutLe32At(b, last_page + 0x20, 0); }, "key_with_many_subkeys", 5,
       "is in no allocation safe mode,space not freed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = good;
    c.patch(bytes);
    auto hive = load_hive_bytes("many", bytes);
    const std::vector<std::uint8_t> before = Image(*hive);
    const std::uint32_t state = hive->state;
    std::uint32_t code = 99;
    EXPECT_EQ(rdel_keys(*hive, c.key, Node(*hive, "\\"), code), c.code);
    EXPECT_EQ(code, static_cast<std::uint32_t>(c.code));
    if (c.message) {
      EXPECT_TRUE(HasMessage(hive->messages, c.message));
    }
    EXPECT_EQ(Image(*hive), before);
    EXPECT_EQ(hive->state, state);
  }
}

TEST(HiveWrite, WritesBackOnlyWhatChanged) {
  Scratch scratch;
  const fs::path path = scratch.Copy("yarp-StringValuesHive");
  auto hive = Load(path);
  ASSERT_TRUE(hive);
  EXPECT_EQ(WriteHive(*hive), 0);  // unchanged: nothing to do
  const std::uint32_t key = Node(*hive, "\\key");
  ASSERT_EQ(del_value(key, *hive, "2"), 0);
  ASSERT_EQ(put_buf2val("1", *hive, key, Bytes("replaced data")), 13u);
  EXPECT_EQ(WriteHive(*hive), 0);
  EXPECT_FALSE(hive->state & kHiveChanged);
  EXPECT_EQ(ReadBytes(path), Image(*hive));
  CloseHive(hive);
  EXPECT_FALSE(hive);
  auto again = Load(path);
  EXPECT_EQ(ValueNames(*again, key), (std::vector<std::string>{"@", "1", "3"}));
  EXPECT_EQ(GetValueData("1", *again, key), Bytes("replaced data"));
}

// A hive loaded from a file is a private view of it: edits change the file only through
// WriteHive, and a hive closed unwritten leaves the file as it was.
TEST(HiveWrite, EditsReachTheFileOnlyThroughWriteHive) {
  Scratch scratch;
  const fs::path path = scratch.Copy("yarp-StringValuesHive");
  const std::vector<std::uint8_t> original = ReadBytes(path);
  auto hive = Load(path);
  ASSERT_TRUE(hive);
  const std::uint32_t key = Node(*hive, "\\key");
  ASSERT_EQ(del_value(key, *hive, "2"), 0);
  ASSERT_EQ(put_buf2val("1", *hive, key, Bytes("in memory")), 9u);
  EXPECT_EQ(ReadBytes(path), original);
  CloseHive(hive);
  EXPECT_EQ(ReadBytes(path), original);

  hive = Load(path);
  ASSERT_EQ(del_value(key, *hive, "2"), 0);
  EXPECT_EQ(ReadBytes(path), original);
  ASSERT_EQ(WriteHive(*hive), 0);
  EXPECT_EQ(ReadBytes(path), Image(*hive));
  // Written, the view goes on as before: another edit, another write.
  ASSERT_EQ(put_buf2val("1", *hive, key, Bytes("second")), 6u);
  ASSERT_EQ(WriteHive(*hive), 0);
  CloseHive(hive);
  auto again = Load(path);
  EXPECT_EQ(ValueNames(*again, key), (std::vector<std::string>{"@", "1", "3"}));
  EXPECT_EQ(GetValueData("1", *again, key), Bytes("second"));
}

TEST(HiveWrite, ReadOnlyFile) {
  Scratch scratch;
  const fs::path path = scratch.Copy("yarp-StringValuesHive");
#ifdef _WIN32
  // Another process holding the file without write sharing (a running system's own hive) makes it
  // readable only; file permissions would not, for an administrator under Wine.
  HANDLE lock = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
#else
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  if (FILE* probe = std::fopen(Narrow(path).c_str(), "r+b")) {
    std::fclose(probe);
    GTEST_SKIP() << "this account writes read-only files (the Windows build tests this case)";
  }
#endif
  const std::vector<std::uint8_t> original = ReadBytes(path);
  auto hive = Load(path);
  ASSERT_TRUE(hive);
  EXPECT_TRUE(hive->state & kHiveReadOnly);
  EXPECT_EQ(WalkHive(*hive).values, 4u);
  EXPECT_EQ(WriteHive(*hive), 0);  // nothing changed: success
  ASSERT_EQ(del_value(Node(*hive, "\\key"), *hive, "1"), 0);
  EXPECT_EQ(WriteHive(*hive), 1);  // a change that cannot be kept is not a success
  EXPECT_TRUE(HasMessage(hive->messages, "was opened read-only, changes not written"));
  CloseHive(hive);
  EXPECT_EQ(ReadBytes(path), original);
#ifdef _WIN32
  CloseHandle(lock);
#endif
}

TEST(HiveWrite, RefusesABrokenChain) {
  auto hive = LoadShared("yarp-StringValuesHive");
  ASSERT_EQ(del_value(Node(*hive, "\\key"), *hive, "1"), 0);
  PutLe32At(hive->buffer, 0x1020, 0);  // as if an edit had broken the first cell
  EXPECT_EQ(WriteHive(*hive), 1);
  EXPECT_TRUE(HasMessage(hive->messages, "cell chains of yarp-StringValuesHive are corrupt, not written"));
}

// Every shared hive, damaged or not: a delete attempt on every key and value and a replacement of
// every value end with a result, and the cell chains stay sound after whatever succeeded.
TEST(HiveDamaged, EditsOnEverySharedHiveEndCleanly) {
  for (const auto& entry : fs::directory_iterator(HivesDir())) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    auto hive = LoadShared(name);
    ASSERT_TRUE(hive);
    const bool sound = !(hive->state & kHiveNoAlloc);
    const std::uint32_t root = Node(*hive, "\\");
    std::vector<HiveSubkey> keys;
    HiveSubkey key;
    for (std::uint32_t position = 0; ex_next(root, *hive, position, key) == 1;) keys.push_back(key);
    for (const HiveSubkey& k : keys) {
      HiveValueInfo value;
      std::vector<std::string> values;
      for (std::uint32_t position = 0; ex_next_v(k.offset + 4, *hive, value, position) == 1;) values.push_back(value.name);
      for (const std::string& v : values) {
        put_buf2val(v, *hive, k.offset + 4, Bytes("replacement"));
        del_value(k.offset + 4, *hive, v);
      }
      std::uint32_t code = 0;
      rdel_keys(*hive, k.name, root, code);
    }
    if (sound) {
      EXPECT_TRUE(check_cell_chains(*hive));
    }
    WalkHive(*hive);
  }
}

}  // namespace
