// Loading and reading hives: the shared hives written by Windows and by two other hive writers,
// and one broken field per case on fresh copies of a good one.
#include <cstring>
#include <functional>
#include <set>

#include "tests/hive/hive_test_util.h"
#include "tests/hive/hive_walker.h"

namespace {

using namespace hive_test;

// Checks loading and reading against real hives and against damaged images made from them. Most
// patches find a field through the library on a good copy, change its bytes, load the result and
// compare what lookups, walks and cursors return. Three kinds of position are in use: a cell
// offset, as trav_path returns it, counts from the first page at 0x1000; a node is that offset +
// 4, past the cell's size field; RecordPos gives the record's place in the file. For a root cell
// at 0x20 these are 0x20, 0x24 and 0x1024.
struct SharedCase {
  const char* file;
  std::uint32_t keys;
  std::uint32_t values;
  bool walk_errors;  // the walk meets damage
  const char* message;
};

// Counts of keys and values as hivexml reports them (hivexml cannot read yarp-BadListHive, which
// lists one key under two parents, nor the damaged last three).
const SharedCase kSharedHives[] = {
    {"hivex-minimal", 1, 0, false, "ROOT KEY at offset: 0x001020 * "},
    {"hivex-rlenvalue_test_hive", 2, 6, false, "Subkey indexing type is: 686c <lh>"},
    {"hivex-special", 4, 3, false, "Subkey indexing type is: 686c <lh>"},
    {"yarp-EmptyHive", 1, 0, false, "Page at 0x2000 is not 'hbin', assuming file contains garbage at end"},
    {"yarp-StringValuesHive", 2, 4, false, "Subkey indexing type is: 666c <lf>"},
    {"yarp-UnicodeHive", 3, 0, false, "Subkey indexing type is: 666c <lf>"},
    {"yarp-ExtendedASCIIHive", 2, 1, false, "Subkey indexing type is: 666c <lf>"},
    {"yarp-ManySubkeysHive", 5003, 0, false, "containing 110 pages"},
    {"yarp-BigDataHive", 2, 2, false, "containing 10 pages"},
    {"yarp-DupNameHive", 2, 0, false, "Subkey indexing type is: 666c <lf>"},
    {"yarp-BadListHive", 7, 0, false, "Subkey indexing type is: 666c <lf>"},
    {"yarp-BogusKeyNamesHive", 3, 0, false, "Subkey indexing type is: 666c <lf>"},
    {"yarp-TruncatedHive", 2, 0, true, "containing 2 pages"},
    {"yarp-GarbageHive", 1, 0, false, "Page at 0x2000 is not 'hbin', assuming file contains garbage at end"},
};

TEST(HiveLoad, SharedHivesLoadAndWalk) {
  for (const SharedCase& c : kSharedHives) {
    SCOPED_TRACE(c.file);
    auto hive = Load(HivesDir() / c.file);
    ASSERT_TRUE(hive);
    EXPECT_TRUE(HasMessage(hive->messages, c.message));
    EXPECT_EQ(hive->state & kHiveNoAlloc, 0u);
    const HiveWalk walk = WalkHive(*hive);
    EXPECT_EQ(walk.keys, c.keys);
    EXPECT_EQ(walk.values, c.values);
    EXPECT_EQ(walk.errors != 0, c.walk_errors);
    EXPECT_EQ(walk.cycles, 0u);
    // The two ways of walking have to agree on the whole text, not just on the counts, and on
    // damaged hives as well.
    EXPECT_EQ(WalkHiveByCursor(*hive).text, walk.text);
  }
}

TEST(HiveLoad, HeaderDiagnosticsOfMinimalHive) {
  auto hive = LoadShared("hivex-minimal");
  ASSERT_TRUE(hive);
  // The sizes add up: 8192 bytes are a header page and one data page of 4096, and 408 used + 3656
  // unused = 4064, the page less its 32-byte header.
  const std::vector<std::string> expected = {
      "Hive <hivex-minimal> name (from header): <\\?\?\\UNC\\trick\\tmp\\DEFAULT>",
      "ROOT KEY at offset: 0x001020 * ",
      "Subkey indexing type is: 666c <lf>",
      "File size 8192 [2000] bytes, containing 1 pages (+ 1 headerpage)",
      "Used for data: 2/408 blocks/bytes, unused: 1/3656 blocks/bytes.",
  };
  EXPECT_EQ(hive->messages.lines, expected);
  EXPECT_EQ(hive->root_offset, 0x1020u);
  // Read as a little-endian word, the letters "lf" are 0x666C. This root has no subkeys, so the
  // value is a default and not read from an index.
  EXPECT_EQ(hive->index_type, 0x666C);
}

TEST(HiveLoad, NotAHiveIsRefused) {
  Scratch scratch;
  // The signature is right, but the zero-padded file has 0x800 bytes, less than the 0x1000 of a
  // header page, so the signature alone is not enough.
  std::vector<std::uint8_t> short_regf = Bytes("regf");
  short_regf.resize(0x800);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool create;
    const char* message;
    HiveFailure reason;
  };
  const Case cases[] = {
      {"missing", {}, false, "cannot open file", HiveFailure::kOpenFile},
      {"empty", {}, true, "File does not seem to be a registry hive!", HiveFailure::kNotHive},
      {"text", Bytes("Windows Registry Editor Version 5.00\r\n"), true, "File does not seem to be a registry hive!",
       HiveFailure::kNotHive},
      {"short-regf", short_regf, true, "File does not seem to be a registry hive!", HiveFailure::kNotHive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = scratch.dir / c.name;
    if (c.create) WriteBytes(path, c.bytes);
    HiveMessages failure;
    HiveFailure reason = HiveFailure::kNone;
    // No hive object comes back to carry the messages, so they go into the caller's failure list.
    EXPECT_FALSE(load_hive(Narrow(path), &failure, &reason));
    EXPECT_EQ(reason, c.reason);
    ASSERT_EQ(failure.lines.size(), 1u);
    EXPECT_NE(failure.lines[0].find(c.message), std::string::npos) << failure.lines[0];
  }
}

// Positions of fields of hivex-special, found through the library on the good copy.
struct SpecialLayout {
  std::size_t root = 0;        // root nk record
  std::size_t child = 0;       // nk record of "zero\0key"
  std::size_t value = 0;       // vk record of its value
  std::size_t first_cell = 0;  // size field of the first cell
};

// Looks the positions up on an undamaged load, so the patches below don't depend on fixed offsets,
// except for the first cell.
SpecialLayout LayoutOfSpecial() {
  auto hive = LoadShared("hivex-special");
  SpecialLayout layout;
  const std::uint32_t root = trav_path(*hive, 0, "\\", false);
  layout.root = RecordPos(root);
  HiveSubkey key;
  std::uint32_t position = 0;
  // ex_next returns 1 for a subkey found and moves position on; the root's node is its cell offset
  // + 4.
  while (ex_next(root + 4, *hive, position, key) == 1) {
    // A prefix test, since the name holds a NUL and a C-string comparison with "zero\0key" would
    // stop after "zero".
    if (key.name.rfind("zero", 0) == 0) layout.child = RecordPos(key.offset);
  }
  HiveValueInfo value;
  position = 0;
  // RecordPos adds 0x1000 for the header page and 4 for the size field, so taking 0x1000 off again
  // leaves the node: cell offset 0x120 gives 0x1124, then 0x124.
  ex_next_v(static_cast<std::uint32_t>(layout.child - 0x1000), *hive, value, position);
  layout.value = RecordPos(value.offset);
  // The first page starts at 0x1000 and its own header takes 0x20 bytes.
  layout.first_cell = 0x1020;
  return layout;
}

TEST(HiveLoad, OneBrokenFieldPerCase) {
  const std::vector<std::uint8_t> good = ReadBytes(HivesDir() / "hivex-special");
  const SpecialLayout at = LayoutOfSpecial();
  ASSERT_NE(at.child, 0u);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> patch;
    bool loads;
    // True in the three rows that spoil a cell size: with a broken cell chain the free space is
    // not known for sure, so the hive is marked against allocation. Damage to pages, keys or
    // values leaves the flag clear.
    bool no_alloc;
    std::uint32_t keys;  // what a full walk still reaches
    bool walk_errors;
    const char* message;
  };
  // Offsets used in an nk record: 0x14 subkey count, 0x1C subkey list, 0x24 value count, 0x28
  // value list, 0x48 name length. In a vk record 2 is the name length and 4 the data length. The
  // "good" row runs the same checks without damage, so a failure there does not come from a patch.
  const Case cases[] = {
      {"good", [](auto&) {}, true, false, 4, false, "Subkey indexing type is: 686c <lh>"},
      {"signature", [](auto& b) { b[3] = 'x'; }, false, false, 0, false, "does not seem to be a registry hive"},
      {"root offset past the end", [](auto& b) { PutLe32At(b, 0x24, 0x7FFFFFF0); }, true, false, 0, true,
       "ROOT key does not seem to be a key"},
      {"root offset into the page header", [](auto& b) { PutLe32At(b, 0x24, 0); }, true, false, 0, true,
       "ROOT key does not seem to be a key"},
      {"page signature", [](auto& b) { b[0x1000] = 'x'; }, true, false, 0, true, "Page at 0x1000 is not 'hbin'"},
      {"page size not a multiple of a page", [](auto& b) { PutLe32At(b, 0x1008, 0x1234); }, true, false, 0, true,
       "Page at 0x1000 has a bad size 0x1234"},
      {"page size past the end", [](auto& b) { PutLe32At(b, 0x1008, 0x10000); }, true, false, 0, true,
       "has a bad size 0x10000"},
      {"cell size zero", [&](auto& b) { PutLe32At(b, at.first_cell, 0); }, true, true, 0, true,
       "Whoops! FATAL! Zero data block size!"},
      {"cell size not 8-aligned", [&](auto& b) { PutLe32At(b, at.first_cell, Le32At(b, at.first_cell) - 4); }, true, true, 4,
       false, "is not 8-aligned or runs past its page"},
      {"cell runs past its page", [&](auto& b) { PutLe32At(b, at.first_cell, 0xFFFFE000); }, true, true, 0, true,
       "is not 8-aligned or runs past its page"},
      {"root name length past its cell", [&](auto& b) { PutLe16At(b, at.root + 0x48, 0xFFFF); }, true, false, 0,
       true, "ROOT key does not seem to be a key"},
      {"subkey count of the index huge", [&](auto& b) { PutLe16At(b, RecordPos(Le32At(b, at.root + 0x1C)) + 2, 0xFFFF); },
       true, false, 1, true, "Subkey indexing type is: 666c <lf>"},
      {"index kind unknown", [&](auto& b) { b[RecordPos(Le32At(b, at.root + 0x1C)) + 1] = 'z'; }, true, false, 1,
       true, "Subkey indexing type is: 666c <lf>"},
      {"index entry points at itself", [&](auto& b) {
         // An index record holds a 2-byte kind, a 2-byte count and then its entries, so + 4 is the
         // first entry's key offset; it now names the index, which is no nk record.
         const std::uint32_t index = Le32At(b, at.root + 0x1C);
         PutLe32At(b, RecordPos(index) + 4, index);
       }, true, false, 1, true, "Subkey indexing type is: 686c <lh>"},
      {"child lists its parent as its subkey", [&](auto& b) {
         // The child shares the root's list, which names the child itself. The walk must notice
         // the loop: it ends with 6 keys, which fits the good hive's four plus the two siblings
         // met again below the child.
         PutLe32At(b, at.child + 0x14, 1);
         PutLe32At(b, at.child + 0x1C, Le32At(b, at.root + 0x1C));
       }, true, false, 6, true, "Subkey indexing type is: 686c <lh>"},
      {"value count huge", [&](auto& b) { PutLe32At(b, at.child + 0x24, 0x7FFFFFFF); }, true, false, 4, true,
       "Subkey indexing type is"},
      {"value list offset past the end", [&](auto& b) { PutLe32At(b, at.child + 0x28, 0xFFFFFF00); }, true, false,
       4, true, "Subkey indexing type is"},
      {"vk signature", [&](auto& b) { b[at.value] = 'x'; }, true, false, 4, true, "Subkey indexing type is"},
      {"data length huge", [&](auto& b) { PutLe32At(b, at.value + 4, 0x7FFFFFFF); }, true, false, 4, true,
       "Subkey indexing type is"},
      {"inline data longer than its field", [&](auto& b) { PutLe32At(b, at.value + 4, 0x80000010); }, true, false,
       4, true, "Subkey indexing type is"},
      {"value name length past its cell", [&](auto& b) { PutLe16At(b, at.value + 2, 0x4000); }, true, false, 4,
       true, "Subkey indexing type is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = good;
    c.patch(bytes);
    HiveMessages failure;
    HiveFailure reason = HiveFailure::kNone;
    auto hive = load_hive_bytes("special", bytes, &failure, &reason);
    ASSERT_EQ(static_cast<bool>(hive), c.loads);
    // Bytes in memory are never too large here: a refusal can only mean they are no hive.
    EXPECT_EQ(reason, c.loads ? HiveFailure::kNone : HiveFailure::kNotHive);
    if (!hive) {
      EXPECT_TRUE(HasMessage(failure, c.message));
      continue;
    }
    EXPECT_TRUE(HasMessage(hive->messages, c.message));
    EXPECT_EQ((hive->state & kHiveNoAlloc) != 0, c.no_alloc);
    const HiveWalk walk = WalkHive(*hive);
    EXPECT_EQ(walk.keys, c.keys);
    // A loop counts as damage too, so a row that expects damage is satisfied by either an error or
    // a cycle.
    EXPECT_EQ(walk.errors != 0 || walk.cycles != 0, c.walk_errors) << walk.text;
    EXPECT_EQ(WalkHiveByCursor(*hive).text, walk.text);
    // Whatever the damage, a delete attempt on every key below the root ends with a result.
    std::uint32_t code = 0;
    // 0x24 is the root's node, cell 0x20 + 4. The results are not compared: the check is that the
    // calls return on a damaged tree.
    for (const char* name : {"abcd_\xE4\xF6\xFC\xDF", "zero", "nothere"}) rdel_keys(*hive, name, 0x24, code);
  }
}

TEST(HiveLoad, TypeFollowsTheRootsKeys) {
  // yarp-StringValuesHive's only key is "key": renamed in place it becomes each of the four marks.
  const std::vector<std::uint8_t> good = ReadBytes(HivesDir() / "yarp-StringValuesHive");
  auto hive = load_hive_bytes("strings", good);
  // 0x4C is where the name starts in an nk record; its length field lies 4 bytes before, at 0x48.
  const std::size_t name = RecordPos(trav_path(*hive, 0, "\\key", false)) + 0x4C;
  EXPECT_EQ(hive->type, 0u);
  // The key's whole name counts, without regard to case: "sam" gives type 1 and "SAMX" gives 0.
  const std::pair<const char*, std::uint32_t> cases[] = {{"SAM", 1}, {"sam", 1}, {"SAMX", 0}};
  for (const auto& [text, type] : cases) {
    std::vector<std::uint8_t> bytes = good;
    std::copy(text, text + std::strlen(text), bytes.begin() + name);
    // The longer name still fits: size field 4 + record 0x4C + 3 letters make 83 bytes, rounded up
    // to an 88-byte cell, so a fourth letter uses padding.
    if (std::strlen(text) != 3) PutLe16At(bytes, name - 4, static_cast<std::uint16_t>(std::strlen(text)));
    auto renamed = load_hive_bytes("strings", bytes);
    EXPECT_EQ(renamed->type, type) << text;
  }
}

struct PathCase {
  const char* path;
  bool want_value;
  const char* expect;  // the key path (or key path + "|" + value name) that must be found; "" = none
};

TEST(HivePath, TravPathForms) {
  auto hive = LoadShared("yarp-StringValuesHive");
  const std::uint32_t root = trav_path(*hive, 0, "\\", false);
  const std::uint32_t key = trav_path(*hive, 0, "\\key", false);
  ASSERT_NE(root, 0u);
  ASSERT_NE(key, 0u);
  ASSERT_NE(key, root);
  // Steps through the list from the start, as ex_next_v moves position by one entry per call;
  // index 3 takes four calls. The result is the vk's cell offset, the same kind of number
  // trav_path returns for a value.
  const auto value_cell = [&](int index) {
    HiveValueInfo value;
    std::uint32_t position = 0;
    for (int i = 0; i <= index; ++i) ex_next_v(key + 4, *hive, value, position);
    return value.offset;
  };
  // With want_value the last part names a value: "@" is the default one, and a trailing backslash
  // leaves no name, hence 0. Without it a trailing backslash is dropped, and ".." at the root
  // stays at the root. The last row starts with a doubled backslash, which means a literal one, so
  // no key fits.
  const struct {
    const char* path;
    bool want_value;
    std::uint32_t expect;
  } cases[] = {
      {"\\key", false, key},         {"\\KEY", false, key},          {"key", false, key},
      {"\\key\\", false, key},       {"\\key\\.", false, key},       {"\\key\\..", false, root},
      {"\\..", false, root},         {"\\..\\..\\key", false, key},  {"\\", false, root},
      {"", false, root},             {"\\nothere", false, 0},        {"\\key\\nothere", false, 0},
      {"\\key\\@", true, value_cell(0)}, {"\\key\\1", true, value_cell(1)}, {"\\Key\\3", true, value_cell(3)},
      {"\\key\\9", true, 0},         {"\\key\\", true, 0},           {"\\\\key", false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trav_path(*hive, 0, c.path, c.want_value), c.expect) << c.path << " value " << c.want_value;
  }
  // Relative paths start at the given node.
  EXPECT_EQ(trav_path(*hive, key + 4, "..", false), root);
  EXPECT_EQ(trav_path(*hive, key + 4, "3", true), value_cell(3));
  // A leading backslash starts at the root, whatever node is given.
  EXPECT_EQ(trav_path(*hive, key + 4, "\\key", false), key);
  EXPECT_EQ(trav_path(*hive, 0x24 + 0x1000, "key", false), 0u);  // not a key record
  EXPECT_TRUE(HasMessage(hive->messages, "trav_path: Error: Not a 'nk' node!"));
}

TEST(HivePath, DoubledBackslashIsPartOfAName) {
  std::vector<std::uint8_t> bytes = ReadBytes(HivesDir() / "yarp-StringValuesHive");
  auto good = load_hive_bytes("strings", bytes);
  // Changes the name in the nk record and leaves the lf entry's copy of its first letters as it
  // was, so the lookups below work only if names are compared in the nk itself.
  bytes[RecordPos(trav_path(*good, 0, "\\key", false)) + 0x4C + 1] = '\\';  // "key" -> "k\y"
  auto hive = load_hive_bytes("strings", bytes);
  // The literal stands for \k\\y: the doubled backslash is one character of the name.
  const std::uint32_t renamed = trav_path(*hive, 0, "\\k\\\\y", false);
  EXPECT_NE(renamed, 0u);
  EXPECT_EQ(trav_path(*hive, 0, "\\K\\\\Y\\3", true) != 0, true);
  // A single backslash splits the path into k and then y, and there is no key k.
  EXPECT_EQ(trav_path(*hive, 0, "\\k\\y", false), 0u);
  EXPECT_EQ(trav_path(*hive, 0, "\\key", false), 0u);
}

TEST(HivePath, LatinAndWideNames) {
  auto latin = LoadShared("yarp-ExtendedASCIIHive");
  const std::uint32_t lower = trav_path(*latin, 0, "\\\xEBigenaardig", false);
  EXPECT_NE(lower, 0u);
  // Case folding reaches past ASCII: 0xCB and 0xEB are the capital and small form of the same
  // Latin-1 letter.
  EXPECT_EQ(trav_path(*latin, 0, "\\\xCBIGENAARDIG", false), lower);
  EXPECT_EQ(trav_path(*latin, 0, "\\eigenaardig", false), 0u);
  EXPECT_TRUE(GetValueData("\xCBIGENAARDIG", *latin, lower + 4));

  auto unicode = LoadShared("yarp-UnicodeHive");
  HiveSubkey key;
  std::uint32_t position = 0;
  ASSERT_EQ(ex_next(Node(*unicode, "\\"), *unicode, position, key), 1);
  EXPECT_TRUE(key.wide_name);
  EXPECT_EQ(HiveNameToWide(key.name, key.wide_name), L"\u041F\u0440\u0438\u0432\u0435\u0442");
  // These letters have no 8-bit form, so there is no narrow name; up to U+00FF the character code
  // is the byte, as in the next line.
  EXPECT_FALSE(HiveNameFromWide(L"\u041F\u0440\u0438\u0432\u0435\u0442"));
  EXPECT_EQ(HiveNameFromWide(L"\u00EBigenaardig"), std::string("\xEBigenaardig"));
  EXPECT_EQ(HiveNameToWide("\xEB", false), L"\u00EB");
}

TEST(HiveIndex, EveryIndexKindListsTheSameKeys) {
  // lf (yarp, format 1.3), lh (Windows XP), ri over leaf lists (5000 subkeys), and li made from the
  // lh of hivex-special by rewriting it in place (li entries are the nk offsets without hashes).
  auto many = LoadShared("yarp-ManySubkeysHive");
  const std::uint32_t parent = Node(*many, "\\key_with_many_subkeys");
  const std::vector<std::string> names = SubkeyNames(*many, parent);
  EXPECT_EQ(names.size(), 5000u);
  // Equal sizes mean that no name came back twice, as it would if a leaf list were read again.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  const std::size_t index = RecordPos(hive_test::Le32At(many->buffer, RecordPos(parent - 4) + 0x1C));
  EXPECT_EQ(many->buffer[index], 'r');
  EXPECT_EQ(many->buffer[index + 1], 'i');
  for (const char* name : {"1", "2500", "5000", "999"}) {
    EXPECT_NE(trav_path(*many, 0, std::string("\\key_with_many_subkeys\\") + name, false), 0u) << name;
  }
  EXPECT_EQ(trav_path(*many, 0, "\\key_with_many_subkeys\\5002", false), 0u);

  std::vector<std::uint8_t> bytes = ReadBytes(HivesDir() / "hivex-special");
  auto lh = load_hive_bytes("special", bytes);
  const std::uint32_t root = Node(*lh, "\\");
  const std::vector<std::string> lh_names = SubkeyNames(*lh, root);
  ASSERT_EQ(lh_names.size(), 3u);
  const std::size_t list = RecordPos(hive_test::Le32At(bytes, RecordPos(root - 4) + 0x1C));
  ASSERT_EQ(bytes[list + 1], 'h');
  // lh entries take 8 bytes and li entries 4: entry 1 moves from + 12 to + 8. Going upwards is
  // needed, since a target then lies at or before its source and no unread offset is overwritten.
  for (std::size_t i = 0; i < lh_names.size(); ++i) PutLe32At(bytes, list + 4 + 4 * i, Le32At(bytes, list + 4 + 8 * i));
  bytes[list + 1] = 'i';
  auto li = load_hive_bytes("special", bytes);
  EXPECT_EQ(SubkeyNames(*li, root), lh_names);
  EXPECT_TRUE(HasMessage(li->messages, "Subkey indexing type is: 696c <li>"));
  for (const std::string& name : {std::string("abcd_\xE4\xF6\xFC\xDF"), std::string("ZERO\0KEY", 8)})
    EXPECT_NE(trav_path(*li, root, name, false), 0u);
}

std::vector<std::uint8_t> Pattern(std::size_t length) {
  const std::string alphabet = "0123456789ABCDEF";
  std::vector<std::uint8_t> out;
  // Repeats after 16 letters: length 18 ends in "01".
  for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<std::uint8_t>(alphabet[i % 16]));
  return out;
}

TEST(HiveValues, EveryStorageForm) {
  // Data cells of many lengths.
  auto rlen = LoadShared("hivex-rlenvalue_test_hive");
  const std::uint32_t parent = Node(*rlen, "\\ModerateValueParent");
  // The value names carry the length, as in "33Bytes", so one number gives both the name and the
  // expected data.
  for (std::size_t length : {3, 16, 30, 31, 32, 33}) {
    const auto data = GetValueData(std::to_string(length) + "Bytes", *rlen, parent);
    ASSERT_TRUE(data) << length;
    EXPECT_EQ(*data, Pattern(length));
  }
  // UTF-16 strings in data cells, the default value as "@".
  auto strings = LoadShared("yarp-StringValuesHive");
  const std::uint32_t key = Node(*strings, "\\key");
  EXPECT_EQ(GetValueData("1", *strings, key), Bytes("test"));
  const auto text = GetValueData("@", *strings, key);
  ASSERT_TRUE(text);
  EXPECT_EQ(HiveNameToWide(std::string(text->begin(), text->end()), true), std::wstring(L"test \u0442\u0435\u0441\u0442") + L'\0');
  // The default value answers to "@" and not to its stored empty name.
  EXPECT_FALSE(GetValueData("", *strings, key));
  EXPECT_FALSE(GetValueData("nothere", *strings, key));

  // Inline DWORD (high bit of the length set, data in the offset field), written by Windows XP.
  auto special = LoadShared("hivex-special");
  const std::uint32_t abcd = Node(*special, "\\abcd_\xE4\xF6\xFC\xDF");
  HiveValueInfo value;
  std::uint32_t position = 0;
  ASSERT_EQ(ex_next_v(abcd, *special, value, position), 1);
  EXPECT_TRUE(value.is_inline);
  EXPECT_EQ(value.size, 4u);
  EXPECT_EQ(value.type, 4u);
  EXPECT_EQ(GetValueData("ABCD_\xC4\xD6\xDC\xDF", *special, abcd), std::vector<std::uint8_t>(4, 0));

  // A length of exactly 0x80000000 is empty inline data, whatever the data-offset field holds.
  std::vector<std::uint8_t> bytes = Image(*special);
  // The top bit marks inline data and the low 31 bits give its length: 0x80000004 would be 4
  // bytes, 0x80000000 is none.
  PutLe32At(bytes, RecordPos(value.offset) + 4, 0x80000000);
  PutLe32At(bytes, RecordPos(value.offset) + 8, 0x11223344);
  auto empty = load_hive_bytes("special", bytes);
  position = 0;
  ASSERT_EQ(ex_next_v(abcd, *empty, value, position), 1);
  EXPECT_TRUE(value.is_inline);
  EXPECT_EQ(value.size, 0u);
  EXPECT_EQ(value.inline_data, 0u);
  EXPECT_EQ(value.type, 4u);
  // An empty result is still a result, unlike the false one that a missing value gives.
  EXPECT_EQ(GetValueData("abcd_\xE4\xF6\xFC\xDF", *empty, abcd), std::vector<std::uint8_t>{});

  // Big data: the data spans "db" segments of at most 16344 bytes and is read whole.
  auto big = LoadShared("yarp-BigDataHive");
  const std::uint32_t holder = Node(*big, "\\key_with_bigdata");
  // One byte more than a segment holds, so a second segment is needed. The next value has 81725 =
  // 5 * 16344 + 5 bytes, which takes six.
  EXPECT_EQ(GetValueData("@", *big, holder), std::vector<std::uint8_t>(16345, '1'));
  EXPECT_EQ(GetValueData("v", *big, holder), std::vector<std::uint8_t>(81725, '2'));
}

// A bad entry is one step of a cursor, not its end: the caller sees -1 and may go on. A leaf list
// of an "ri" that cannot be read ends the walk of that key.
TEST(HiveCursor, BadEntriesAreStepsNotEnds) {
  const auto values = [](Hive& hive, std::uint32_t node) {
    std::string seen;
    HiveValueCursor cursor;
    if (!begin_values(hive, node, cursor)) return std::string("refused");
    HiveValueView value;
    // r is positive for an entry, negative for a bad one and 0 at the end, so the loop goes on
    // past bad entries.
    for (int r = 0; (r = next_value(hive, cursor, value)) != 0;) seen += r < 0 ? "[bad]" : "[" + std::string(value.name) + "]";
    return seen;
  };
  const auto subkeys = [](Hive& hive, std::uint32_t node) {
    std::vector<int> seen;
    HiveSubkeyCursor cursor;
    if (!begin_subkeys(hive, node, cursor)) return std::vector<int>{99};
    HiveKeyView key;
    for (int r = 0; (r = next_subkey(hive, cursor, key)) != 0;) seen.push_back(r);
    return seen;
  };

  std::vector<std::uint8_t> bytes = ReadBytes(HivesDir() / "yarp-StringValuesHive");
  auto good = load_hive_bytes("strings", bytes);
  const std::uint32_t key = Node(*good, "\\key");
  EXPECT_EQ(values(*good, key), "[][1][2][3]");
  const std::size_t list = RecordPos(Le32At(bytes, RecordPos(key - 4) + 0x28));
  // A value list is bare 4-byte offsets with no header, so + 4 is the second entry. The nk is a
  // real cell of the wrong kind, which tests the record check and not the bounds check.
  PutLe32At(bytes, list + 4, key - 4);  // the second entry names the key's own nk
  auto bad = load_hive_bytes("strings", bytes);
  EXPECT_EQ(values(*bad, key), "[][bad][2][3]");
  EXPECT_EQ(values(*bad, 0x1000), "refused");

  std::vector<std::uint8_t> many_bytes = ReadBytes(HivesDir() / "yarp-ManySubkeysHive");
  auto many = load_hive_bytes("many", many_bytes);
  const std::uint32_t parent = Node(*many, "\\key_with_many_subkeys");
  EXPECT_EQ(subkeys(*many, parent), std::vector<int>(5000, 1));
  const std::size_t ri = RecordPos(Le32At(many_bytes, RecordPos(parent - 4) + 0x1C));
  const std::size_t first_leaf = RecordPos(Le32At(many_bytes, ri + 4));
  // The word is the 2-byte kind followed by the 2-byte count, so the count is the upper half:
  // 0x0003686C gives 3.
  const std::uint32_t first_count = Le32At(many_bytes, first_leaf) >> 16;
  PutLe32At(many_bytes, first_leaf + 4, parent - 4 + 0x10);  // not the start of a cell
  PutLe32At(many_bytes, ri + 8, Le32At(many_bytes, ri + 4) + 8);  // the second leaf: inside the first
  auto broken = load_hive_bytes("many", many_bytes);
  // One result per entry of the first leaf, the first of them bad, then a single -1 for the
  // unreadable second leaf. The walk ends there, so the rest of the 5000 keys is not reached.
  std::vector<int> expected(first_count, 1);
  expected[0] = -1;
  expected.push_back(-1);
  EXPECT_EQ(subkeys(*broken, parent), expected);
}

// read_value_view shows the hive's own bytes, and only big data goes through the caller's buffer.
TEST(HiveCursor, ValueViewsPointIntoTheHive) {
  const struct {
    const char* file;
    const char* key;
    const char* value;
    std::size_t size;
    bool in_scratch;
  } cases[] = {
      {"yarp-StringValuesHive", "\\key", "1", 4, false},
      {"hivex-special", "\\abcd_\xE4\xF6\xFC\xDF", "abcd_\xE4\xF6\xFC\xDF", 4, false},  // inline in its vk
      {"hivex-rlenvalue_test_hive", "\\ModerateValueParent", "33Bytes", 33, false},
      {"yarp-BigDataHive", "\\key_with_bigdata", "v", 81725, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto hive = LoadShared(c.file);
    const std::uint32_t key = Node(*hive, c.key);
    // read_value_view takes the vk's cell offset just as trav_path returns it, without + 4.
    const std::uint32_t vk = trav_path(*hive, key, c.value, true);
    // The filler shows whether the buffer was touched: views into the hive leave it as it is.
    std::vector<std::uint8_t> scratch = {7, 7, 7};
    const auto view = read_value_view(*hive, vk, scratch);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->size(), c.size);
    EXPECT_EQ(std::vector<std::uint8_t>(view->begin(), view->end()), GetValueData(c.value, *hive, key));
    if (c.in_scratch) {
      EXPECT_EQ(view->data(), scratch.data());
    } else {
      // The view has to lie within the hive's buffer from end to end, so it is good only as long
      // as that buffer is.
      EXPECT_GE(view->data(), hive->buffer.data());
      EXPECT_LE(view->data() + view->size(), hive->buffer.data() + hive->buffer.size());
      EXPECT_EQ(scratch, (std::vector<std::uint8_t>{7, 7, 7}));
    }
  }
  auto hive = LoadShared("yarp-StringValuesHive");
  std::vector<std::uint8_t> scratch;
  EXPECT_FALSE(read_value_view(*hive, Node(*hive, "\\key") - 4, scratch));  // an nk, not a vk
  HiveKeyView root;
  ASSERT_TRUE(read_key_view(*hive, Node(*hive, "\\"), root));
  EXPECT_EQ(root.name, "{6a22328e-3f35-4009-9de6-75dfed7506fe}");
  EXPECT_FALSE(read_key_view(*hive, 0x1000, root));
}

TEST(HiveValues, ValueNamesAreWholeNames) {
  // A value named with a backslash is found as one name, not as a path to another key's value.
  std::vector<std::uint8_t> bytes = ReadBytes(HivesDir() / "hivex-rlenvalue_test_hive");
  auto good = load_hive_bytes("rlen", bytes);
  const std::uint32_t parent = Node(*good, "\\ModerateValueParent");
  const std::uint32_t vk = trav_path(*good, parent, "16Bytes", true);
  // A vk name starts at 0x14 in its record, so + 2 is the letter B.
  bytes[RecordPos(vk) + 0x14 + 2] = '\\';  // "16Bytes" -> "16\ytes"
  auto hive = load_hive_bytes("rlen", bytes);
  // No doubling here: GetValueData takes the name as it is, whereas trav_path would need two
  // backslashes.
  EXPECT_EQ(GetValueData("16\\ytes", *hive, parent), Pattern(16));
  EXPECT_EQ(FindValueIndex(*hive, parent, "16\\YTES"), 1);
}

}  // namespace
