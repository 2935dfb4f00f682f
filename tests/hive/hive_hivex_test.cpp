// Host only: the hivex tools as an independent reader and writer. Hives written by hivexsh are
// edited by the library, written back, and hivexsh must read exactly the expected keys and values.
#include <functional>
#include <regex>

#include "tests/hive/hive_test_util.h"
#include "tests/hive/hive_walker.h"
#include "tests/hive/hivexml_listing.h"

namespace {

using namespace hive_test;

const char* const kTreeScript =
    "add Software\n"
    "cd Software\n"
    "add Run\n"
    "cd Run\n"
    "setval 5\n"
    "Alpha\nstring:C:\\alpha.exe\n"
    "Beta\nstring:C:\\beta.exe\n"
    "@\ndword:0x1234\n"
    "Bin\nhex:3:0102030405060708090a\n"
    "Gamma\nstring:gamma\n"
    "cd \\Software\n"
    "add Deep\n"
    "cd Deep\n"
    "add A\n"
    "cd A\n"
    "setval 1\nva\nstring:a value\n"
    "add B\n"
    "cd B\n"
    "add C\n"
    "cd C\n"
    "setval 2\nvc\ndword:7\nwc\nhex:3:aa\n"
    "cd \\\n"
    "add Microsoft\n";

const char* const kRunValues =
    "\"Alpha\"=\"C:\\\\alpha.exe\"\n"
    "\"Beta\"=\"C:\\\\beta.exe\"\n"
    "\"@\"=dword:00001234\n"
    "\"Bin\"=hex(3):01,02,03,04,05,06,07,08,09,0a\n"
    "\"Gamma\"=\"gamma\"\n";

std::vector<std::uint8_t> Utf16(const std::string& ascii) {
  std::vector<std::uint8_t> out;
  for (char c : ascii) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::string Listing(const fs::path& hive, const std::string& script) {
  int status = 0;
  std::string out = Hivexsh(hive, script, &status);
  if (status != 0) out += "[status " + std::to_string(status) + "]";
  return out;
}

struct EditCase {
  const char* name;
  std::function<void(Hive&)> edit;
  const char* script;    // hivexsh commands that show the result
  std::string expected;  // what hivexsh must print
};

TEST(HivexOracle, EditsOfAHivexHiveReadBackExactly) {
  const EditCase cases[] = {
      {"unchanged", [](Hive&) {}, "cd \\Software\\Run\nlsval\n", kRunValues},
      {"delete a value",
       [](Hive& h) { ASSERT_EQ(del_value(Node(h, "\\Software\\Run"), h, "beta"), 0); },
       "cd \\Software\\Run\nlsval\n",
       "\"Alpha\"=\"C:\\\\alpha.exe\"\n\"@\"=dword:00001234\n\"Bin\"=hex(3):01,02,03,04,05,06,07,08,09,0a\n"
       "\"Gamma\"=\"gamma\"\n"},
      {"delete the default value and the last one",
       [](Hive& h) {
         ASSERT_EQ(del_value(Node(h, "\\Software\\Run"), h, "@"), 0);
         ASSERT_EQ(del_value(Node(h, "\\Software\\Run"), h, "Gamma"), 0);
       },
       "cd \\Software\\Run\nlsval\n",
       "\"Alpha\"=\"C:\\\\alpha.exe\"\n\"Beta\"=\"C:\\\\beta.exe\"\n\"Bin\"=hex(3):01,02,03,04,05,06,07,08,09,0a\n"},
      {"delete every value of a key",
       [](Hive& h) {
         for (const char* v : {"Alpha", "Beta", "@", "Bin", "Gamma"}) ASSERT_EQ(del_value(Node(h, "\\Software\\Run"), h, v), 0);
       },
       "cd \\Software\\Run\nlsval\nls\n", ""},
      {"delete a tree whose subkeys have subkeys",
       [](Hive& h) {
         std::uint32_t code = 9;
         ASSERT_EQ(rdel_keys(h, "DEEP", Node(h, "\\Software"), code), 0);
       },
       "cd \\Software\nls\ncd Run\nlsval\n", std::string("Run\n") + kRunValues},
      {"delete a leaf of the tree",
       [](Hive& h) {
         std::uint32_t code = 9;
         ASSERT_EQ(rdel_keys(h, "C", Node(h, "\\Software\\Deep\\A\\B"), code), 0);
       },
       "cd \\Software\\Deep\\A\nls\nlsval\ncd B\nls\n", "B\n\"va\"=\"a value\"\n"},
      {"delete a key beside others",
       [](Hive& h) {
         std::uint32_t code = 9;
         ASSERT_EQ(rdel_keys(h, "Software", Node(h, "\\"), code), 0);
       },
       "ls\n", "Microsoft\n"},
      {"replace with shorter, equal and longer data",
       [](Hive& h) {
         const std::uint32_t run = Node(h, "\\Software\\Run");
         ASSERT_EQ(put_buf2val("Alpha", h, run, Utf16("C:\\a.exe")), 18u);
         ASSERT_EQ(put_buf2val("Gamma", h, run, Utf16("GAMMA")), 12u);
         ASSERT_EQ(put_buf2val("Bin", h, run, std::vector<std::uint8_t>(40, 0xEE)), 40u);
         ASSERT_EQ(put_buf2val("@", h, run, std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}), 4u);
       },
       "cd \\Software\\Run\nlsval\n",
       "\"Alpha\"=\"C:\\\\a.exe\"\n\"Beta\"=\"C:\\\\beta.exe\"\n\"@\"=dword:12345678\n\"Bin\"=hex(3):" +
           [] {
             std::string s;
             for (int i = 0; i < 40; ++i) s += i ? ",ee" : "ee";
             return s;
           }() +
           "\n\"Gamma\"=\"GAMMA\"\n"},
      {"replace an inline DWORD with a string",
       [](Hive& h) {
         ASSERT_EQ(put_buf2val("vc", h, Node(h, "\\Software\\Deep\\A\\B\\C"), Utf16("now text")), 18u);
       },
       // hivexsh shows a DWORD-typed value by its first four bytes, here "n\0o\0" from the new cell.
       "cd \\Software\\Deep\\A\\B\\C\nlsval\n", "\"vc\"=dword:006f006e\n\"wc\"=hex(3):aa\n"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const fs::path path = MakeHivexHive(scratch, "tree.hiv", kTreeScript);
    auto hive = Load(path);
    ASSERT_TRUE(hive);
    c.edit(*hive);
    ASSERT_EQ(WriteHive(*hive), 0);
    CloseHive(hive);
    EXPECT_EQ(Listing(path, c.script), c.expected);
    auto again = Load(path);
    EXPECT_EQ(again->state & kHiveNoAlloc, 0u);
  }
}

TEST(HivexOracle, FullHiveRefusesLargerDataAndWritesNothing) {
  Scratch scratch;
  const fs::path path = MakeHivexHive(scratch, "tree.hiv", kTreeScript);
  const std::vector<std::uint8_t> original = ReadBytes(path);
  auto hive = Load(path);
  EXPECT_EQ(hive->type, 4u);  // the root holds "Microsoft"
  EXPECT_EQ(put_buf2val("Bin", *hive, Node(*hive, "\\Software\\Run"), std::vector<std::uint8_t>(16000, 1)), 0u);
  EXPECT_TRUE(HasMessage(hive->messages, "alloc_block: failed to alloc 16000 bytes, and hive expansion not implemented yet!"));
  EXPECT_TRUE(HasMessage(hive->messages, "put_buf2val: Bin : alloc_val_data failed!"));
  EXPECT_EQ(WriteHive(*hive), 0);
  CloseHive(hive);
  EXPECT_EQ(ReadBytes(path), original);
  EXPECT_EQ(Listing(path, "cd \\Software\\Run\nlsval\n"), kRunValues);
}

TEST(HivexOracle, ManySubkeysDeletedOneByOneAndWhole) {
  Scratch scratch;
  std::string script = "add Many\ncd Many\n";
  for (int i = 0; i < 600; ++i) script += "add k" + std::to_string(i) + "\n";
  const fs::path path = MakeHivexHive(scratch, "many.hiv", script);
  auto hive = Load(path);
  const std::uint32_t many = Node(*hive, "\\Many");
  ASSERT_EQ(SubkeyNames(*hive, many).size(), 600u);
  std::uint32_t code = 9;
  for (int i = 0; i < 600; i += 3) ASSERT_EQ(rdel_keys(*hive, "K" + std::to_string(i), many, code), 0) << i;
  ASSERT_EQ(WriteHive(*hive), 0);
  std::string expected;
  std::vector<std::string> left;
  for (int i = 0; i < 600; ++i) {
    if (i % 3) left.push_back("k" + std::to_string(i));
  }
  std::sort(left.begin(), left.end());
  for (const std::string& name : left) expected += name + "\n";
  EXPECT_EQ(Listing(path, "cd \\Many\nls\n"), expected);
  ASSERT_EQ(rdel_keys(*hive, "many", Node(*hive, "\\"), code), 0);
  ASSERT_EQ(WriteHive(*hive), 0);
  EXPECT_EQ(Listing(path, "ls\n"), "");
}

TEST(HivexOracle, EditedSharedHivesStayReadable) {
  struct Case {
    const char* file;
    std::function<void(Hive&)> edit;
    const char* script;
    std::function<bool(const std::string&)> check;
  };
  const Case cases[] = {
      {"yarp-ManySubkeysHive",
       [](Hive& h) {
         std::uint32_t code = 9;
         const std::uint32_t parent = Node(h, "\\key_with_many_subkeys");
         ASSERT_EQ(rdel_keys(h, "2500", parent, code), 0);
         // Empty the first leaf list too, so the "ri" loses an entry.
         const std::size_t ri = RecordPos(Le32At(h.buffer, 0x1000 + parent + 0x1C));
         const std::uint32_t first_leaf = Le32At(h.buffer, RecordPos(Le32At(h.buffer, ri + 4))) >> 16;
         for (std::uint32_t i = 0; i < first_leaf; ++i) ASSERT_EQ(del_key(h, parent, SubkeyNames(h, parent).front()), 0);
       },
       "cd \\key_with_many_subkeys\nls\n",
       [](const std::string& out) {
         return out.find("\n2500\n") == std::string::npos && out.find("\n2501\n") != std::string::npos &&
                std::count(out.begin(), out.end(), '\n') > 4000;
       }},
      {"yarp-BigDataHive",
       [](Hive& h) {
         std::uint32_t code = 9;
         ASSERT_EQ(rdel_keys(h, "key_with_bigdata", Node(h, "\\"), code), 0);
       },
       "ls\n", [](const std::string& out) { return out.empty(); }},
      {"hivex-special",
       [](Hive& h) {
         // The root's "lh" rewritten as an "li" list, then a key deleted from it.
         const std::size_t list = RecordPos(Le32At(h.buffer, 0x1000 + Node(h, "\\") + 0x1C));
         for (int i = 0; i < 3; ++i) PutLe32At(h.buffer, list + 4 + 4 * i, Le32At(h.buffer, list + 4 + 8 * i));
         h.buffer[list + 1] = 'i';
         h.state |= kHiveChanged;
         std::uint32_t code = 9;
         ASSERT_EQ(rdel_keys(h, "abcd_\xE4\xF6\xFC\xDF", Node(h, "\\"), code), 0);
       },
       "ls\n",
       [](const std::string& out) { return out.find("abcd") == std::string::npos && out.find("weird") != std::string::npos; }},
      {"yarp-StringValuesHive",
       [](Hive& h) {
         ASSERT_EQ(put_buf2val("3", h, Node(h, "\\key"), Utf16("new")), 8u);
         ASSERT_EQ(del_value(Node(h, "\\key"), h, "1"), 0);
       },
       "cd \\key\nlsval\n",
       [](const std::string& out) {
         return out.find("\"3\"=\"new\"") != std::string::npos && out.find("\"1\"=") == std::string::npos;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Scratch scratch;
    const fs::path path = scratch.Copy(c.file);
    auto hive = Load(path);
    c.edit(*hive);
    ASSERT_EQ(WriteHive(*hive), 0);
    CloseHive(hive);
    int status = 0;
    const std::string out = Hivexsh(path, c.script, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(c.check(out)) << out.substr(0, 400);
  }
}

// hivex writes empty data as inline data of no bytes: length 0x80000000, nothing in the data-offset
// field. Such a value reads as empty, whatever that field holds; new data goes inline when it fits
// in 4 bytes, else into a new cell, and the value's type stays as it was.
TEST(HivexOracle, EmptyInlineDataReadsEmptyAndTakesNewData) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> data;  // empty: only read
    const char* listing;             // hivexsh's "lsval" of the key afterwards
  } cases[] = {
      {"read", {}, "\"Empty\"=hex(3):\n\"Nothing\"=hex(0):\n\"After\"=\"after\"\n"},
      {"two bytes", {0xAB, 0xCD}, "\"Empty\"=hex(3):ab,cd\n\"Nothing\"=hex(0):\n\"After\"=\"after\"\n"},
      {"four bytes", {1, 2, 3, 4}, "\"Empty\"=hex(3):01,02,03,04\n\"Nothing\"=hex(0):\n\"After\"=\"after\"\n"},
      {"twenty bytes", std::vector<std::uint8_t>(20, 0x5A),
       "\"Empty\"=hex(3):5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a\n\"Nothing\"=hex(0):\n"
       "\"After\"=\"after\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const fs::path path =
        MakeHivexHive(scratch, "empty.hiv", "add K\ncd K\nsetval 3\nEmpty\nhex:3:\nNothing\nnone\nAfter\nstring:after\n");
    // The fixture is what it claims to be; the data-offset fields get bytes that must not be read.
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    auto probe = load_hive_bytes("probe", bytes);
    const std::uint32_t key = Node(*probe, "\\K");
    for (const char* name : {"Empty", "Nothing"}) {
      const std::size_t vk = RecordPos(trav_path(*probe, key, name, true));
      ASSERT_EQ(Le32At(bytes, vk + 4), 0x80000000u) << name;
      PutLe32At(bytes, vk + 8, 0x44332211);
    }
    WriteBytes(path, bytes);

    auto hive = Load(path);
    ASSERT_TRUE(hive);
    HiveValueInfo value;
    std::uint32_t position = 0;
    ASSERT_EQ(ex_next_v(key, *hive, value, position), 1);
    EXPECT_EQ(value.size, 0u);
    EXPECT_EQ(value.type, 3u);
    EXPECT_EQ(GetValueData("Empty", *hive, key), std::vector<std::uint8_t>{});
    EXPECT_EQ(GetValueData("Nothing", *hive, key), std::vector<std::uint8_t>{});
    if (!c.data.empty()) {
      ASSERT_EQ(put_buf2val("Empty", *hive, key, c.data), c.data.size());
      EXPECT_EQ(GetValueData("Empty", *hive, key), c.data);
      ASSERT_EQ(WriteHive(*hive), 0);
    }
    CloseHive(hive);
    EXPECT_EQ(Listing(path, "cd \\K\nlsval\n"), c.listing);
    auto again = Load(path);
    EXPECT_EQ(GetValueData("Empty", *again, key), c.data);
    EXPECT_EQ(GetValueData("After", *again, key), Utf16("after"));
    EXPECT_TRUE(check_cell_chains(*again));
  }
}

// A damaged value whose data offset names a cell of another record: freeing the value's data must
// leave that cell, and everything that uses it, as it was. Each row points Run's value "Alpha" at
// one such cell and frees Alpha's data one way; the result must read, through the library and
// through hivexsh, exactly like the same edit of the undamaged hive, and the cell stays in use.
TEST(HivexOracle, DataOffsetNamingAnotherRecordFreesNothingOfIt) {
  struct Target {
    const char* name;
    std::function<std::uint32_t(Hive&)> cell;
  };
  const auto field = [](Hive& h, const char* key, std::uint32_t at) {
    return Le32At(h.buffer, RecordPos(trav_path(h, 0, key, false)) + at);
  };
  const Target targets[] = {
      {"a live key", [](Hive& h) { return trav_path(h, 0, "\\Software\\Deep", false); }},
      {"a value list", [&](Hive& h) { return field(h, "\\Software\\Deep\\A\\B\\C", 0x28); }},
      {"a subkey index", [&](Hive& h) { return field(h, "\\Software\\Deep", 0x1C); }},
      {"a security cell", [&](Hive& h) { return field(h, "\\Software\\Deep", 0x2C); }},
      {"another value's data", [](Hive& h) {
         return Le32At(h.buffer, RecordPos(trav_path(h, 0, "\\Software\\Run\\Beta", true)) + 8);
       }},
  };
  struct Edit {
    const char* name;
    std::function<void(Hive&)> run;
  };
  const Edit edits[] = {
      {"longer data", [](Hive& h) { ASSERT_EQ(put_buf2val("Alpha", h, Node(h, "\\Software\\Run"), Utf16("C:\\a\\much\\longer\\path.exe")), 52u); }},
      {"every value of the key", [](Hive& h) { ASSERT_EQ(del_allvalues(h, Node(h, "\\Software\\Run")), 0); }},
      {"the key's tree", [](Hive& h) {
         std::uint32_t code = 9;
         ASSERT_EQ(rdel_keys(h, "Run", Node(h, "\\Software"), code), 0);
       }},
  };
  const char* const script =
      "ls\ncd \\Software\nls\ncd Deep\nls\ncd A\nlsval\nls\ncd B\nls\ncd C\nlsval\ncd \\Software\\Run\nlsval\n";
  for (const Edit& edit : edits) {
    // The same edit of the undamaged hive: what the damaged one must read like afterwards.
    Scratch clean_scratch;
    const fs::path clean = MakeHivexHive(clean_scratch, "clean.hiv", kTreeScript);
    auto reference = Load(clean);
    const std::uint32_t used = reference->used_cells;
    edit.run(*reference);
    if (std::string(edit.name) == "longer data") {
      EXPECT_EQ(reference->used_cells, used) << "the old data cell of an undamaged value is freed";
    }
    ASSERT_EQ(WriteHive(*reference), 0);
    const std::string expected_walk = WalkHive(*reference).text;
    CloseHive(reference);
    const std::string expected_listing = Listing(clean, script);

    for (const Target& target : targets) {
      SCOPED_TRACE(std::string(edit.name) + ", data offset naming " + target.name);
      Scratch scratch;
      const fs::path path = MakeHivexHive(scratch, "tree.hiv", kTreeScript);
      auto hive = Load(path);
      ASSERT_TRUE(hive);
      const std::uint32_t cell = target.cell(*hive);
      ASSERT_TRUE(cell != 0 && cell != kHiveNoOffset);
      ASSERT_LT(static_cast<std::int32_t>(Le32At(hive->buffer, 0x1000 + cell)), 0);
      PutLe32At(hive->buffer, RecordPos(trav_path(*hive, 0, "\\Software\\Run\\Alpha", true)) + 8, cell);
      edit.run(*hive);
      EXPECT_LT(static_cast<std::int32_t>(Le32At(hive->buffer, 0x1000 + cell)), 0) << "the cell was freed";
      EXPECT_TRUE(HasMessage(hive->messages, "left allocated"));
      EXPECT_TRUE(check_cell_chains(*hive));
      const HiveWalk walk = WalkHive(*hive);
      EXPECT_EQ(walk.errors, 0u);
      EXPECT_EQ(walk.text, expected_walk);
      ASSERT_EQ(WriteHive(*hive), 0);
      CloseHive(hive);
      EXPECT_EQ(Listing(path, script), expected_listing);
    }
  }
}

std::string RunHivexml(const fs::path& hive, int& status) {
  std::string xml;
  status = -1;
  if (FILE* pipe = popen(("hivexml '" + hive.string() + "' 2>/dev/null").c_str(), "r")) {
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) xml.append(chunk, got);
    status = pclose(pipe);
  }
  return xml;
}

// The first line where two listings part, with its neighbours, or "" when they are equal.
std::string FirstDifference(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
  std::size_t i = 0;
  while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
  if (i == ours.size() && i == theirs.size()) return "";
  const auto line = [](const std::vector<std::string>& lines, std::size_t at) {
    return at < lines.size() ? lines[at].substr(0, 300) : std::string("(end)");
  };
  return "line " + std::to_string(i) + " of " + std::to_string(ours.size()) + "/" + std::to_string(theirs.size()) +
         "\n  library: " + line(ours, i) + "\n  hivexml: " + line(theirs, i) +
         (i > 0 ? "\n  after:   " + line(ours, i - 1) : "");
}

// Every value type hivexml tells apart, with the edges of its string rules: text after the first
// NUL, a string list ending in an empty string, surrogate pairs, a lone surrogate, an odd length,
// XML's special characters, integers shorter than their type, and names outside Latin-1.
const char* const kTypesScript =
    "add Types\n"
    "cd Types\n"
    "setval 20\n"
    "@\nstring:default <&> \"quoted\" 'single'\n"
    "None\nnone\n"
    "NoneWithData\nhex:0:01,02\n"
    "Text\nhex:1:09,00,0a,00,0d,00,e9,00,ac,20,3d,d8,00,de,00,00,41,00\n"
    "Expand\nexpandstring:%SystemRoot%\\system32\n"
    "Link\nhex:6:41,00,42,00\n"
    "List\nhex:7:61,00,00,00,62,00,63,00,00,00,00,00\n"
    "EmptyList\nhex:7:\n"
    "Dword\nhex:4:fe,ff,ff,ff\n"
    "BigEndian\nhex:5:00,00,01,02\n"
    "ShortDword\nhex:4:01,02\n"
    "Qword\nhex:11:01,00,00,00,00,00,00,80\n"
    "ShortQword\nhex:11:01\n"
    "Binary\nhex:3:00,ff,10,20,30\n"
    "Resources\nhex:8:01,02,03\n"
    "Description\nhex:9:04\n"
    "Requirements\nhex:10:05,06\n"
    "Unknown\nhex:123456:01,02\n"
    "LoneSurrogate\nhex:1:00,d8,41,00\n"
    "OddLength\nhex:2:41,00,42\n"
    "add Wide\xe2\x82\xac\n"
    "cd Wide\xe2\x82\xac\n"
    "setval 1\nname\xe2\x84\xa2\ndword:7\n";

// hivexml as a second reader: every key and value of every shared hive it accepts, and of a hive
// holding every value type, with the same names, types and data as the library reads.
TEST(HivexOracle, SameKeysValuesAndDataAsHivexml) {
  Scratch scratch;
  std::vector<fs::path> hives;
  for (const auto& entry : fs::directory_iterator(HivesDir())) hives.push_back(entry.path());
  std::sort(hives.begin(), hives.end());
  hives.push_back(MakeHivexHive(scratch, "types.hiv", kTypesScript));
  std::size_t compared = 0;
  for (const fs::path& path : hives) {
    SCOPED_TRACE(path.filename().string());
    int status = 0;
    const std::string xml = RunHivexml(path, status);
    if (status != 0) continue;  // hivexml refuses the damaged ones
    const std::vector<std::string> theirs = hivexml_listing::FromHivexml(xml);
    auto hive = load_hive_bytes(path.filename().string(), ReadBytes(path));
    ASSERT_TRUE(hive);
    const std::vector<std::string> ours = hivexml_listing::FromLibrary(*hive);
    EXPECT_EQ(FirstDifference(ours, theirs), "");
    EXPECT_GT(theirs.size(), 0u);
    ++compared;
  }
  // All but the three that hivexml refuses (two parents of one key, garbage, a cut-off page).
  EXPECT_EQ(compared, hives.size() - 3);
}

}  // namespace
