/*
 * Checks the undo manifest as a text format and the choice of which manifest is the newest. Most
 * tests build a file by joining formatted header, item, outcome and after lines, pass the string
 * to ParseManifest and compare what comes back with what went in. Others cut that string short or
 * splice in handwritten JSON lines to pin down what the parser counts as bad and what it still
 * keeps. The last group works on file names and header stamps alone and reads no file. The tests
 * share no state, and the helpers build fresh values on each call, so the tests may run in any
 * order.
 */
#include "report/run_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names a malicious entry can carry, each of which must read back as the very same code units.
std::vector<std::wstring> HostileTexts() {
  // Starts at 3 characters and grows by 24 a turn, so it stops at 32019, the first length that is
  // not below 32000. That gives a path far beyond the usual 260-character limit, with a non-ASCII
  // letter in each folder name.
  std::wstring long_path = L"C:\\";
  while (long_path.size() < 32000) long_path += L"very long folder name \u00e9\\";
  // The NUL is added through a counted string because a plain literal would end at it. Lone and
  // reversed surrogates are not valid UTF-16, so a plain conversion to UTF-8 would lose them. The
  // text {"units":[65]} has the shape of the units object used in the broken-line cases below; as
  // a name it must come back as those 14 characters, not as the letter with code 65.
  return {
      L"",
      L"plain",
      L"quote \" and \\\" and \\\\",
      L"line\r\nbreak\nand\rreturn",
      L"tab\tbell\a and NUL here:" + std::wstring(1, L'\0') + L"end",
      L"\u00fcber \u4e2d\u6587 \u0416 \U0001F600",
      std::wstring(L"lone high ") + static_cast<wchar_t>(0xD800) + L" end",
      std::wstring(1, static_cast<wchar_t>(0xDC01)),
      std::wstring(L"reversed ") + static_cast<wchar_t>(0xDC00) + static_cast<wchar_t>(0xD800),
      L"{\"units\":[65]}",
      long_path,
  };
}

// Fills the fields of several kinds at once, whatever the kind asked for, so one helper serves
// every test and each test compares only what its kind must keep. The numbers sit at edges:
// value_type is the largest 32-bit value, size and backup_size need more than 32 bits, and
// replacement holds both 0 and 0xFF. Outcome, after facts and hive entry stay at their defaults.
// Callers that put more than one item into a manifest must set seq themselves, since a repeated
// seq is a bad line.
ManifestItem ItemWith(const std::wstring& text, ManifestKind kind) {
  ManifestItem item;
  item.seq = 7;
  item.kind = kind;
  item.backup = L"C:\\q\\" + text + L".reg";
  item.root = 0x80000001u;
  item.root_name = L"HKCU";
  item.key_path = L"Software\\" + text;
  item.display_path = L"Software\\Wow6432Node\\" + text;
  item.view = 0x200;
  item.value_name = text;
  item.value_type = 0xFFFFFFFFu;
  item.replacement = {0, 1, 0xFF, 0x7F};
  item.original = text;
  item.size = 0xFFFFFFFFFFull;
  item.md5 = L"D41D8CD98F00B204E9800998ECF8427E";
  item.attributes = 0x27;
  item.task_name = text;
  item.task_kind = 1;
  item.backup_size = 0x1234567890ull;
  item.backup_md5 = L"0123456789ABCDEF0123456789ABCDEF";
  item.sddl = L"O:BAD:P(A;;KA;;;SY)" + text;
  return item;
}

// The fields that the registry kinds and kHive have in common. EXPECT rather than ASSERT lets one
// run report every field that differs.
void ExpectSameRegistryFields(const ManifestItem& a, const ManifestItem& b) {
  EXPECT_EQ(a.backup, b.backup);
  EXPECT_EQ(a.root, b.root);
  EXPECT_EQ(a.root_name, b.root_name);
  EXPECT_EQ(a.key_path, b.key_path);
  EXPECT_EQ(a.display_path, b.display_path);
  EXPECT_EQ(a.view, b.view);
  EXPECT_EQ(a.value_name, b.value_name);
  EXPECT_EQ(a.value_type, b.value_type);
}

// Runs each text through each kind, so quoting or encoding trouble in one field of one kind shows
// up with its own trace. The version in the header carries the hostile text too, which covers the
// header line as well as the item line.
TEST(RunManifest, EveryKindWithHostileTextsReadsBackExactly) {
  const ManifestKind kinds[] = {ManifestKind::kRegValue, ManifestKind::kRegKey, ManifestKind::kRegReplace,
                                ManifestKind::kHive,     ManifestKind::kFile,   ManifestKind::kTask,
                                ManifestKind::kHosts,    ManifestKind::kPrefs,  ManifestKind::kHiveFile,
                                ManifestKind::kKeySecurity, ManifestKind::kFileSecurity};
  for (const std::wstring& text : HostileTexts()) {
    for (ManifestKind kind : kinds) {
      SCOPED_TRACE(std::string(ManifestKindName(kind)) + " text size " + std::to_string(text.size()));
      ManifestHeader header;
      header.run = L"20261217-224500";
      header.mode = 2;
      header.version = text;
      const ManifestItem item = ItemWith(text, kind);
      const std::string bytes = FormatManifestHeader(header) + FormatManifestItem(item);
      // One line each: a line break in a name never splits a record.
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2);
      const ManifestRead read = ParseManifest(bytes);
      ASSERT_TRUE(read.header_found);
      EXPECT_EQ(read.header.version, text);
      EXPECT_EQ(read.bad_lines, 0u);
      EXPECT_FALSE(read.truncated_tail);
      ASSERT_EQ(read.items.size(), 1u);
      const ManifestItem& back = read.items[0];
      EXPECT_EQ(back.kind, kind);
      EXPECT_EQ(back.seq, 7u);
      EXPECT_EQ(back.backup, item.backup);
      EXPECT_EQ(back.backup_size, item.backup_size) << "every backup's own size and digest are kept";
      EXPECT_EQ(back.backup_md5, item.backup_md5);
      EXPECT_FALSE(back.has_outcome);
      // Which fields must survive depends on the kind. Fields outside the matching case are not
      // compared, so nothing here promises that they are written or left out. A new kind needs an
      // entry in kinds and a case here, or its own fields go unchecked.
      switch (kind) {
        case ManifestKind::kKeySecurity:
          ExpectSameRegistryFields(back, item);
          EXPECT_EQ(back.sddl, item.sddl);
          break;
        case ManifestKind::kFileSecurity:
          EXPECT_EQ(back.original, text);
          EXPECT_EQ(back.sddl, item.sddl);
          break;
        case ManifestKind::kRegReplace:
          // A replacement has its bytes to keep on top of the registry fields, hence the fall
          // through to the shared check.
          EXPECT_EQ(back.replacement, item.replacement);
          [[fallthrough]];
        case ManifestKind::kRegValue:
        case ManifestKind::kRegKey:
        case ManifestKind::kHive:
          ExpectSameRegistryFields(back, item);
          break;
        case ManifestKind::kTask:
          EXPECT_EQ(back.task_name, text);
          EXPECT_EQ(back.task_kind, 1u);
          EXPECT_EQ(back.original, text);
          break;
        case ManifestKind::kFile:
          // Attributes are expected back for kFile only; the original path, size and digest are
          // shared with the three kinds below.
          EXPECT_EQ(back.attributes, 0x27u);
          [[fallthrough]];
        case ManifestKind::kHosts:
        case ManifestKind::kPrefs:
        case ManifestKind::kHiveFile:
          EXPECT_EQ(back.original, text);
          EXPECT_EQ(back.size, item.size);
          EXPECT_EQ(back.md5, item.md5);
          break;
      }
    }
  }
}

// Builds the header, then change 1 with outcome 0, change 2 with no outcome, and change 3 with
// outcome 5. The cut test relies on the outcome of change 3 being the very last line.
std::string ThreeChanges() {
  ManifestHeader header;
  header.run = L"20261217-224500";
  std::string bytes = FormatManifestHeader(header);
  for (std::uint32_t seq = 1; seq <= 3; ++seq) {
    ManifestItem item = ItemWith(L"v" + std::to_wstring(seq), ManifestKind::kRegValue);
    item.seq = seq;
    bytes += FormatManifestItem(item);
    if (seq != 2) bytes += FormatManifestOutcome(seq, seq == 3 ? 5 : 0);
  }
  return bytes;
}

// An outcome is a separate line that finds its change by seq. Outcome 0 with has_outcome set must
// stay distinct from no outcome at all, which is why both are checked.
TEST(RunManifest, OutcomesJoinTheirChangesAndAChangeWithoutOneHasNone) {
  const ManifestRead read = ParseManifest(ThreeChanges());
  ASSERT_EQ(read.items.size(), 3u);
  EXPECT_TRUE(read.items[0].has_outcome);
  EXPECT_EQ(read.items[0].outcome, 0u);
  EXPECT_FALSE(read.items[1].has_outcome);
  EXPECT_TRUE(read.items[2].has_outcome);
  EXPECT_EQ(read.items[2].outcome, 5u);
}

// Undo goes newest change first by the order of the items: lines that reached the file out of
// order (a change recorded while an earlier one was still being written) still come back by seq.
TEST(RunManifest, ChangesComeBackInSeqOrderWhateverTheOrderOfTheirLines) {
  ManifestHeader header;
  header.run = L"20261217-224500";
  std::string bytes = FormatManifestHeader(header);
  // No change stands at its sorted place: 3, 1, 4, 2 must come back as 1, 2, 3, 4.
  for (std::uint32_t seq : {3u, 1u, 4u, 2u}) {
    ManifestItem item = ItemWith(L"v" + std::to_wstring(seq), ManifestKind::kRegValue);
    item.seq = seq;
    bytes += FormatManifestItem(item);
  }
  // Both outcomes follow all four changes, so neither can be matched to the line just before it.
  // Outcome 5 has to land on change 3, which is the first line in the file but index 2 after
  // sorting.
  bytes += FormatManifestOutcome(1, 0) + FormatManifestOutcome(3, 5);
  const ManifestRead read = ParseManifest(bytes);
  EXPECT_EQ(read.bad_lines, 0u);
  ASSERT_EQ(read.items.size(), 4u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read.items[i].seq, i + 1) << i;
    EXPECT_EQ(read.items[i].value_name, L"v" + std::to_wstring(i + 1)) << i;
  }
  EXPECT_TRUE(read.items[0].has_outcome);
  EXPECT_FALSE(read.items[1].has_outcome);
  ASSERT_TRUE(read.items[2].has_outcome);
  EXPECT_EQ(read.items[2].outcome, 5u);
}

TEST(RunManifest, ALastLineCutShortIsIgnoredAtEveryCut) {
  const std::string whole = ThreeChanges();
  // The search starts at size - 2 to step over the final line break at size - 1. It finds the
  // break that ends the line before, and one past that is where the last line starts.
  const std::size_t last_start = whole.rfind('\n', whole.size() - 2) + 1;
  // Every cut inside the last line (the outcome of change 3) keeps changes 1 to 3.
  for (std::size_t cut = last_start + 1; cut < whole.size() - 1; ++cut) {
    // The shortest cut leaves one byte of the last line, and the longest lacks its last character
    // and the line break. The half line is reported as a truncated tail and not as a bad line, so
    // a write that was interrupted can be told from a damaged record.
    const ManifestRead read = ParseManifest(whole.substr(0, cut));
    ASSERT_EQ(read.items.size(), 3u) << cut;
    EXPECT_TRUE(read.truncated_tail) << cut;
    EXPECT_EQ(read.bad_lines, 0u);
    EXPECT_FALSE(read.items[2].has_outcome);
  }
}

TEST(RunManifest, BrokenLinesAreCountedAndSkipped) {
  // A header with nothing filled in is still recognised as a header.
  const std::string header = FormatManifestHeader(ManifestHeader{});
  ManifestItem good = ItemWith(L"x", ManifestKind::kFile);
  // The good item takes seq 1 and the handwritten items use 2 where their seq is not the point, so
  // a clash of numbers cannot hide the fault being tested.
  good.seq = 1;
  // Each case must add exactly one bad line. 4294967296 is one more than 32 bits can hold, and
  // "abc" is three hex digits, which leaves half a byte over. The last case has two lines: the
  // first outcome for change 1 is accepted and only the second is bad.
  struct Case {
    const char* what;
    std::string line;
  } cases[] = {
      {"not json", "this is not json\n"},
      {"an array", "[1,2,3]\n"},
      {"unknown kind", R"({"seq":2,"kind":"teleport"})" "\n"},
      {"seq zero", R"({"seq":0,"kind":"file"})" "\n"},
      {"seq negative", R"({"seq":-1,"kind":"file"})" "\n"},
      {"seq too large", R"({"seq":4294967296,"kind":"file"})" "\n"},
      {"text is a number", R"({"seq":2,"kind":"file","original":5})" "\n"},
      {"units not numbers", R"({"seq":2,"kind":"file","original":{"units":["a"]}})" "\n"},
      {"unit too large", R"({"seq":2,"kind":"file","original":{"units":[18446744073709551615]}})" "\n"},
      {"odd replacement", R"({"seq":2,"kind":"reg-replace","replacement":"abc"})" "\n"},
      {"bad hex", R"({"seq":2,"kind":"reg-replace","replacement":"zz"})" "\n"},
      {"seq taken twice", FormatManifestItem(good)},
      {"outcome of nothing", FormatManifestOutcome(9, 0)},
      {"second outcome", FormatManifestOutcome(1, 0) + FormatManifestOutcome(1, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The extra line break leaves an empty line at the end, and the count of one below shows that
    // empty lines are not bad lines.
    const std::string bytes = header + FormatManifestItem(good) + c.line + "\n";
    const ManifestRead read = ParseManifest(bytes);
    EXPECT_TRUE(read.header_found);
    EXPECT_EQ(read.bad_lines, 1u);
    ASSERT_EQ(read.items.size(), 1u);
    EXPECT_EQ(read.items[0].original, L"x");
    // Only the last case gives the item an outcome. It must still be the first one, 0; a value of
    // 5 would mean that a later line had overwritten it.
    EXPECT_FALSE(read.items[0].has_outcome && read.items[0].outcome != 0);
  }
}

// A well-formed item is not enough without a header before it, and a header whose manifest number
// is 2 is not accepted either.
TEST(RunManifest, AFileWithoutItsHeaderIsNoManifest) {
  ManifestItem item = ItemWith(L"x", ManifestKind::kFile);
  EXPECT_FALSE(ParseManifest(FormatManifestItem(item)).header_found);
  EXPECT_FALSE(ParseManifest(R"({"manifest":2,"run":"x"})" "\n").header_found);
  EXPECT_FALSE(ParseManifest("").header_found);
}

TEST(RunManifest, TheNewestNameIsTheLatestStampThenTheHighestCounter) {
  // Counter 0 means the plain name without brackets.
  EXPECT_EQ(ManifestFileName(L"20261217-224500", 0), L"OX_Run_20261217-224500.jsonl");
  EXPECT_EQ(ManifestFileName(L"20261217-224500", 2), L"OX_Run_20261217-224500(2).jsonl");
  const std::vector<std::wstring> names = {
      L"OX_Run_20261217-224500.jsonl", L"OX_Run_20261217-224500(2).jsonl", L"OX_Run_20261217-224500(10).jsonl",
      L"OX_Run_20261216-235959.jsonl", L"OX_Run_99999999-999999x.jsonl",  L"OX_Run_2026121-7224500.jsonl",
      L"OX_Run_20261217-224500(0).jsonl", L"OX_Run_20261217-224500().jsonl", L"other.jsonl", L"Run_Updater0.reg"};
  // Counters compare as numbers: as text, "(10)" would sort before "(2)". The name with
  // 99999999-999999x would beat every other stamp if its trailing letter were let through.
  EXPECT_EQ(NewestManifestName(names), L"OX_Run_20261217-224500(10).jsonl");
  EXPECT_EQ(NewestManifestName({L"OX_Run_20261216-235959.jsonl", L"OX_Run_20261217-000000.jsonl"}),
            L"OX_Run_20261217-000000.jsonl");
  EXPECT_EQ(NewestManifestName({L"notes.txt"}), L"");
  // A lookup ignores case and works with or without the extension, and it returns the name as it
  // stands in the list. A file that is present but not named like a manifest, such as other.jsonl,
  // is not found.
  EXPECT_EQ(FindManifestName(names, L"ox_run_20261216-235959"), L"OX_Run_20261216-235959.jsonl");
  EXPECT_EQ(FindManifestName(names, L"OX_Run_20261217-224500(2).jsonl"), L"OX_Run_20261217-224500(2).jsonl");
  EXPECT_EQ(FindManifestName(names, L"other"), L"");
  EXPECT_EQ(FindManifestName(names, L""), L"");
}

// What undo decides on: the state of an outcome, the facts a change left, the entry of a hive
// edit. Each reads back exactly; an unknown state, an "after" for no item, or an outcome that also
// claims facts is a bad line, never a guess.
TEST(RunManifest, OutcomeStatesAfterFactsAndHiveEntriesReadBack) {
  ManifestHeader header;
  header.run = L"20261217-224500";
  ManifestItem tree = ItemWith(L"tree", ManifestKind::kRegKey);
  tree.seq = 1;
  ManifestItem file = ItemWith(L"file", ManifestKind::kFile);
  file.seq = 2;
  ManifestItem hive = ItemWith(L"hive", ManifestKind::kHive);
  hive.seq = 3;
  // The entry fields are set by hand because ItemWith leaves them alone. The lone surrogate in the
  // name checks that the nested entry object keeps odd code units as the top-level fields do.
  hive.hive_edit = ManifestHiveEdit::kDeleteKey;
  hive.hive_entry_key = L"\\Svc \u00e9";
  hive.hive_entry_name = std::wstring(L"lone ") + static_cast<wchar_t>(0xD800);
  // A hive change with no entry must still be readable, and comes back with kNone.
  ManifestItem plain_hive = ItemWith(L"old", ManifestKind::kHive);
  plain_hive.seq = 4;
  std::string bytes = FormatManifestHeader(header) + FormatManifestItem(tree) + FormatManifestItem(file) +
                      FormatManifestItem(hive) + FormatManifestItem(plain_hive) +
                      FormatManifestOutcome(1, 5, ManifestOutcomeState::kPartial) +
                      FormatManifestOutcome(2, 0, ManifestOutcomeState::kPending) + FormatManifestOutcome(3, 0) +
                      FormatManifestAfter(3, 0, L"00112233445566778899AABBCCDDEEFF") +
                      FormatManifestAfter(3, 12, L"FFEEDDCCBBAA99887766554433221100");
  ManifestRead read = ParseManifest(bytes);
  ASSERT_EQ(read.items.size(), 4u);
  EXPECT_EQ(read.bad_lines, 0u);
  EXPECT_EQ(read.items[0].state, ManifestOutcomeState::kPartial);
  EXPECT_EQ(read.items[0].outcome, 5u);
  EXPECT_EQ(read.items[1].state, ManifestOutcomeState::kPending);
  // The outcome of change 3 was written without a state, which reads back as complete.
  EXPECT_EQ(read.items[2].state, ManifestOutcomeState::kComplete);
  EXPECT_EQ(read.items[2].hive_edit, ManifestHiveEdit::kDeleteKey);
  EXPECT_EQ(read.items[2].hive_entry_key, hive.hive_entry_key);
  EXPECT_EQ(read.items[2].hive_entry_name, hive.hive_entry_name);
  EXPECT_TRUE(read.items[2].has_after);
  EXPECT_EQ(read.items[2].after_size, 12u) << "the last after line counts";
  EXPECT_EQ(read.items[2].after_digest, L"FFEEDDCCBBAA99887766554433221100");
  EXPECT_EQ(read.items[3].hive_edit, ManifestHiveEdit::kNone);
  EXPECT_FALSE(read.items[3].has_after);
  EXPECT_FALSE(read.items[3].has_outcome);

  // One change with seq 1 and no outcome, so that each bad line below has something it could
  // wrongly alter.
  const std::string head = FormatManifestHeader(header) + FormatManifestItem(tree);
  // Lines for seq 1 must leave that change untouched, seq 9 belongs to no change, and seq 5 would
  // be a new change that must not be added with a faulty entry. In the line with both outcome and
  // after, neither part is taken.
  const char* bad[] = {
      R"({"seq":1,"outcome":0,"state":"later"})",
      R"({"seq":1,"outcome":0,"state":1})",
      R"({"seq":9,"after":{"size":0,"digest":"x"}})",
      R"({"seq":1,"after":{"size":-1,"digest":"x"}})",
      R"({"seq":1,"after":"x"})",
      R"({"seq":1,"outcome":0,"after":{"size":0,"digest":"x"}})",
      R"({"seq":5,"kind":"hive","entry":{"edit":"rename","key":"","name":"x"}})",
      R"({"seq":5,"kind":"hive","entry":"key"})",
  };
  for (const char* line : bad) {
    const ManifestRead broken = ParseManifest(head + line + "\n");
    EXPECT_EQ(broken.bad_lines, 1u) << line;
    ASSERT_EQ(broken.items.size(), 1u) << line;
    EXPECT_FALSE(broken.items[0].has_outcome) << line;
    EXPECT_FALSE(broken.items[0].has_after) << line;
  }
}

// The newest run is the one whose header says so: a name can be made up by whoever writes the
// file. Ties go to the name's counter; a stamp that is no stamp, or a name that is no manifest's,
// never wins.
TEST(RunManifest, TheNewestRunIsChosenByTheStampInItsHeader) {
  // Each pair is a file name and the run stamp from its header. The first has the latest valid
  // name but a header from 1 December, so it loses to 17 December. The next two share a stamp, and
  // counter 1 beats the plain name, which counts as 0. The other three are out: a letter in the
  // date, one digit too many in the time, and a name that is not a manifest's.
  const std::vector<ManifestCandidate> candidates = {
      {L"OX_Run_99991231-235959.jsonl", L"20261201-080000"},  // planted name, older header
      {L"OX_Run_20261217-224500.jsonl", L"20261217-224500"},
      {L"OX_Run_20261217-224500(1).jsonl", L"20261217-224500"},
      {L"OX_Run_20261218-000000.jsonl", L"2026121x-000000"},
      {L"OX_Run_20261219-000000.jsonl", L"99991231-2359599"},
      {L"notes.jsonl", L"99991231-235959"},
  };
  EXPECT_EQ(NewestManifestByRun(candidates), L"OX_Run_20261217-224500(1).jsonl");
  // A name that disagrees with its header does not rule a candidate out; alone, it still wins.
  EXPECT_EQ(NewestManifestByRun({candidates[0]}), L"OX_Run_99991231-235959.jsonl");
  // With no candidate left that qualifies, the answer is an empty name.
  EXPECT_EQ(NewestManifestByRun({candidates[3], candidates[4], candidates[5]}), L"");
}

}  // namespace
