// Every lookup against the test database of tests/db/testdb (one table of cases per lookup).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "db/signature_lookups.h"
#include "tests/db/test_db.h"

namespace {

// Runs database lookups against tables of inputs and expected answers. The fixture opens the
// embedded database before each test, sets the path macros and only then loads the particular
// files, so their folders can come out as paths of the example installation. GoogleTest builds a
// fresh fixture for each test, so lists filled by one test are not seen by the next. Signatures
// and patterns are loaded only in the startup test. The last test does without the fixture and
// asks the lookups with a database that was never opened.
class Lookups : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body but still call TearDown, so the
    // closing call also runs when the database did not open.
    ASSERT_TRUE(OpenTestDb(db_));
    lists_.macros = ExampleMacros();
    load_particular_files(db_, lists_);
  }
  void TearDown() override { close_signature_db(db_); }
  SignatureDb db_;
  PatternLists lists_;
};

// The owner is compared only when a hit is reported, so the empty owner in the rows without a hit
// carries no expectation.
struct ListCase {
  ListKind kind;
  const wchar_t* name;
  const wchar_t* path;
  bool found;
  const wchar_t* owner;
};

// The two kinds of black list compare folders differently. For a file row the folder must be the
// very one listed, in either letter case: inwin.exe hits in C:\Windows and c:\windows but not in
// C:\Windows\System32. A folder row also covers what lies below it, so C:\Bad\Deeper hits, but it
// keeps case, so C:\bad does not.
TEST_F(Lookups, CheckList) {
  const ListCase cases[] = {
      {ListKind::FilesBlack, L"anywhere.exe", L"D:\\x\\anywhere.exe", true, L"Rogue Alpha"},
      {ListKind::FilesBlack, L"anywhere.exe", L"anywhere.exe", true, L"Rogue Alpha"},  // NULL folders: anywhere
      {ListKind::FilesBlack, L"ANYWHERE.EXE", L"D:\\x\\ANYWHERE.EXE", false, L""},     // GLOB keeps case
      {ListKind::FilesBlack, L"inwin.exe", L"C:\\Windows\\inwin.exe", true, L"Rogue Beta"},
      {ListKind::FilesBlack, L"inwin.exe", L"c:\\windows\\inwin.exe", true, L"Rogue Beta"},
      {ListKind::FilesBlack, L"inwin.exe", L"C:\\Windows\\System32\\inwin.exe", false, L""},
      {ListKind::FilesBlack, L"inwin.exe", L"inwin.exe", false, L""},  // folders given but no folder part
      {ListKind::FilesBlack, L"inwin.exe", L"", false, L""},
      // Only the first matching row counts: two*.exe (System32 only) hides the twofold.exe row.
      {ListKind::FilesBlack, L"twofold.exe", L"C:\\Other\\twofold.exe", false, L""},
      {ListKind::FilesBlack, L"twofold.exe", L"C:\\Windows\\System32\\twofold.exe", true, L"Rogue Alpha"},
      {ListKind::FilesBlack, L"nolist.exe", L"C:\\a\\nolist.exe", true, L""},  // empty list; family unnamed
      {ListKind::FilesBlack, L"other.exe", L"C:\\a\\other.exe", false, L""},
      {ListKind::FilesWhite, L"anywhere.exe", L"C:\\anywhere.exe", false, L""},  // a table without rows
      {ListKind::None, L"anywhere.exe", L"D:\\x\\anywhere.exe", false, L""},
      {ListKind::FoldersBlack, L"x.exe", L"C:\\Bad\\x.exe", true, L"Rogue Gamma"},
      {ListKind::FoldersBlack, L"x.exe", L"C:\\Bad\\Deeper\\x.exe", true, L"Rogue Gamma"},
      {ListKind::FoldersBlack, L"x.exe", L"C:\\bad\\x.exe", false, L""},
      {ListKind::FoldersBlack, L"x.exe", L"C:\\Good\\x.exe", false, L""},
      {ListKind::FoldersBlack, L"", L"", false, L""},
      // Particular files: the first entry wants another folder, so the second one answers.
      {ListKind::ParticularFiles, L"Abcd1", L"C:\\Elsewhere\\Abcd1", true, L"Rogue Alpha"},
      {ListKind::ParticularFiles, L"Abcd1", L"C:\\Other\\Abcd1", true, L"Rogue Beta"},
      {ListKind::ParticularFiles, L"abcd1", L"C:\\Other\\abcd1", false, L""},
      {ListKind::ParticularFiles, L"x.dat", L"C:\\Users\\u\\AppData\\Roaming\\Gamma\\x.dat", true, L"Rogue Gamma"},
      {ListKind::ParticularFiles, L"x.dat", L"x.dat", false, L""},
  };
  for (const ListCase& c : cases) {
    // The preset text shows that a hit writes the owner even when the family has no name:
    // nolist.exe must turn "stale" into an empty string.
    std::wstring owner = L"stale";
    bool found = check_list(db_, lists_, c.kind, c.name, c.path, owner);
    EXPECT_EQ(found, c.found) << static_cast<int>(c.kind) << " " << testing::PrintToString(std::wstring(c.path));
    if (found) {
      EXPECT_EQ(owner, c.owner) << testing::PrintToString(std::wstring(c.path));
    }
  }
}

// The result has three values: 0 when the name is listed and its folder fits or cannot be
// compared, 1 when the name is not listed, 2 when a listed name lies in another folder. The family
// is written for 0 as well as for 2, so a filled owner alone does not mean a finding.
TEST_F(Lookups, WellKnownFiles) {
  struct Case {
    const wchar_t* name;
    const wchar_t* path;
    std::int32_t result;
    const wchar_t* owner;
  } const cases[] = {
      {L"svchost.exe", L"C:\\Windows\\System32\\svchost.exe", 0, L"Fake svchost"},
      {L"svchost.exe", L"c:\\windows\\syswow64\\svchost.exe", 0, L"Fake svchost"},
      {L"SVCHOST.EXE", L"C:\\Temp\\SVCHOST.EXE", 2, L"Fake svchost"},  // LIKE ignores case
      {L"svchost.exe", L"svchost.exe", 0, L"Fake svchost"},            // no folder to compare
      {L"explorer.exe", L"D:\\anything\\explorer.exe", 0, L"Fake explorer"},
      {L"notepad.exe", L"C:\\Temp\\notepad.exe", 1, L""},
  };
  for (const Case& c : cases) {
    std::wstring owner;
    EXPECT_EQ(check_well_known_file(db_, lists_, c.name, c.path, owner), c.result) << testing::PrintToString(std::wstring(c.path));
    EXPECT_EQ(owner, c.owner);
  }
}

// The cases give file contents instead of digests, so reading and hashing the file are tested
// along with the row lookup. A digest counts only when exactly one enabled row matches it.
TEST_F(Lookups, Md5) {
  struct Case {
    const char* content;
    bool found;
    const wchar_t* owner;
  } const cases[] = {
      {"abc", true, L"Rogue Alpha"},
      {"a", false, L""},               // its row is disabled
      {"message digest", false, L""},  // two rows match
      {"nothing listed", false, L""},
  };
  std::string path = testing::TempDir() + "ox_md5_lookup.bin";
  for (const Case& c : cases) {
    // Mode wb empties the file left by the case before and writes the bytes unchanged, so each
    // digest covers exactly the content of its own case.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(c.content, file);
    // The file must be closed before the lookup, or the text could still sit in the stream's
    // buffer and the digest would be taken of an empty file.
    std::fclose(file);
    std::wstring owner;
    EXPECT_EQ(lookup_md5(db_, std::wstring(path.begin(), path.end()), owner), c.found) << c.content;
    EXPECT_EQ(owner, c.owner);
  }
  std::remove(path.c_str());
  std::wstring owner;
  // A file that cannot be read is an ordinary miss, not an error of its own.
  EXPECT_FALSE(lookup_md5(db_, L"/no/such/file", owner));
  EXPECT_FALSE(lookup_md5_digest(db_, L"900150983cd24fb0d6963f7d28e17f72", owner));  // GLOB keeps case
}

// A GUID that fits several rows is treated as unknown, because no single family can be named: the
// value ending its first group in 1234 hits one row, the one with 0000 hits two and is not found.
TEST_F(Lookups, GuidsWindowsDriversAndDns) {
  struct Case {
    const wchar_t* value;
    bool found;
    const wchar_t* owner;
  };
  const Case guids[] = {
      {L"{aaaa0000-1111-2222-3333-444455556666}", true, L"Rogue Alpha"},  // LIKE ignores case
      {L"{BBBB1234-0000-0000-0000-000000000000}", true, L"Rogue Beta"},
      {L"{BBBB0000-0000-0000-0000-000000000000}", false, L""},  // two rows match
      {L"{CCCC0000-0000-0000-0000-000000000000}", false, L""},
  };
  for (const Case& c : guids) {
    std::wstring owner;
    EXPECT_EQ(lookup_guid(db_, c.value, owner), c.found) << testing::PrintToString(std::wstring(c.value));
    EXPECT_EQ(owner, c.owner);
  }
  // The listed title may be followed by more text: "Alpha Antivirus 2013" and the bare lower-case
  // title lead to the same family.
  const Case windows[] = {
      {L"Alpha Antivirus 2013", true, L"Rogue Alpha"},
      {L"alpha antivirus", true, L"Rogue Alpha"},
      {L"Beta Defender", false, L""},         // disabled
      {L"Quick Scan Wizard", true, L"Blank"},  // no display name: the row's own family key
      {L"Notepad", false, L""},
  };
  for (const Case& c : windows) {
    std::wstring owner;
    EXPECT_EQ(lookup_window(db_, c.value, owner), c.found) << testing::PrintToString(std::wstring(c.value));
    EXPECT_EQ(owner, c.owner);
  }
  EXPECT_TRUE(driver_whitelisted(db_, L"NTFS.SYS"));
  EXPECT_FALSE(driver_whitelisted(db_, L"rootkit.sys"));

  // The text is split at commas and blank pieces are dropped. One unlisted address is enough to
  // fail the whole text, as in the second case, while a text without any address has nothing that
  // could fail and passes.
  struct DnsCase {
    const wchar_t* text;
    bool white;
  } const dns[] = {
      {L"192.0.2.1, 192.0.2.2", true}, {L"192.0.2.1,203.0.113.5", false}, {L"198.51.100.7", true},
      {L" , ,,", true},                {L"", true},                        {L"203.0.113.5 192.0.2.1", false},
  };
  for (const DnsCase& c : dns) {
    EXPECT_EQ(dns_whitelisted(db_, c.text), c.white) << testing::PrintToString(std::wstring(c.text));
  }
}

// In a LIKE pattern an underscore fits any one character and a percent sign any run of them.
// FabrikamXDevices would hit if the stored name acted as a pattern, and a lone percent sign would
// hit if the asked name did, so both sides have to be compared as plain text.
TEST_F(Lookups, TrustedSignersByWholeNameIgnoringCase) {
  struct Case {
    const wchar_t* signer;
    bool found;
    const wchar_t* owner;  // the output after the call; "stale" when untouched
  } const cases[] = {
      {L"Contoso Hardware Ltd", true, L"Legit"},
      {L"CONTOSO hardware LTD", true, L"Legit"},
      {L"Contoso Hardware", false, L"stale"},  // the whole name, not a prefix
      {L"Contoso Hardware Ltd ", false, L"stale"},
      {L"fabrikam_devices", true, L"Blank"},  // no display name: the row's own family key
      {L"FabrikamXDevices", false, L"stale"},
      {L"%", false, L"stale"},
      {L"", false, L"stale"},
  };
  for (const Case& c : cases) {
    std::wstring owner = L"stale";
    EXPECT_EQ(signer_whitelisted(db_, c.signer, owner), c.found) << testing::PrintToString(std::wstring(c.signer));
    EXPECT_EQ(owner, c.owner) << testing::PrintToString(std::wstring(c.signer));
  }
}

TEST_F(Lookups, FamiliesByIndexAndName) {
  EXPECT_EQ(pattern_index_of(db_, L"Rogue Alpha"), 3);
  EXPECT_EQ(pattern_index_of(db_, L"Legit"), std::nullopt);  // index 0 is "none"
  EXPECT_EQ(pattern_index_of(db_, L"rogue alpha"), std::nullopt);
  // The quotes are part of the name being looked up. Were the name pasted into the statement, the
  // added condition would hold for every row and some index would come back.
  EXPECT_EQ(pattern_index_of(db_, L"Rogue Alpha\" or \"1\"=\"1"), std::nullopt);

  // The three answers are worked out separately from the same indexes. An unknown index adds an
  // empty name, so 3, 99 ends in a separator, but no separator is put before the first text, so
  // 99, 3 has none. Family 7 outranks 3 although it stands second. For 12, 3 the top name is the
  // family without a page, while the address comes from the next family that has one.
  struct Case {
    std::vector<std::uint32_t> indexes;
    const wchar_t* joined;
    const wchar_t* top;
    const wchar_t* url;
  } const cases[] = {
      {{3, 7}, L"Rogue Alpha|Rogue Beta", L"Rogue Beta", L"http://help.example/beta"},
      {{3, 99}, L"Rogue Alpha|", L"Rogue Alpha", L"http://help.example/alpha"},
      {{99, 3}, L"Rogue Alpha", L"Rogue Alpha", L"http://help.example/alpha"},
      {{7, 11}, L"Rogue Beta|Rogue Gamma", L"Rogue Beta", L"http://help.example/beta"},  // ties keep the first
      {{11, 7}, L"Rogue Gamma|Rogue Beta", L"Rogue Gamma", L"http://help.example/gamma"},
      {{12, 3}, L"No Url Family|Rogue Alpha", L"No Url Family", L"http://help.example/alpha"},
      {{}, L"", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pattern_names_joined(db_, c.indexes), c.joined);
    EXPECT_EQ(top_priority_pattern_name(db_, c.indexes), c.top);
    EXPECT_EQ(best_help_page_url(db_, c.indexes), c.url);
  }
}

TEST_F(Lookups, StartupLoads) {
  load_signatures(db_, lists_);
  // The count is asserted fatally because the lines below index into the list.
  ASSERT_EQ(lists_.signatures.items.size(), 2u);  // the disabled row is skipped
  EXPECT_EQ(lists_.signatures.items[0].name, L"Rogue Alpha");
  const std::vector<std::uint8_t>& alpha = lists_.signatures.items[0].bytes;
  EXPECT_EQ(std::string(alpha.begin(), alpha.end()), "ALPHAMARK");
  EXPECT_EQ(lists_.signatures.items[1].name, L"Blank");
  EXPECT_TRUE(signatures_prepared(lists_.signatures));  // searched through the index from the start

  load_patterns(db_, lists_);
  ASSERT_EQ(lists_.patterns.size(), 1u);
  EXPECT_EQ(lists_.patterns[0].enum_name, L"Rogue Alpha");
  EXPECT_EQ(lists_.patterns[0].enum_index, 3);
  std::wstring family;
  EXPECT_TRUE(match_pattern_list(lists_.patterns, L"12345678.exe", family));
  EXPECT_EQ(family, L"Rogue Alpha");

  // These entries were loaded by SetUp. The two loads above must leave them as they were.
  ASSERT_EQ(lists_.particular_files.size(), 3u);
  EXPECT_EQ(lists_.particular_files[0].criteria, 0);  // NULL reads as 0
  EXPECT_EQ(lists_.particular_files[1].criteria, 2);
  EXPECT_EQ(lists_.particular_files[1].flags, 5);
  ASSERT_EQ(lists_.particular_files[2].allowed_folders.size(), 1u);
  // The folder arrives in full, beginning with the value that the example macros give for
  // @@APPDATA@@.
  EXPECT_EQ(lists_.particular_files[2].allowed_folders[0], L"C:\\Users\\u\\AppData\\Roaming\\Gamma");

  std::vector<FileToCheck> files = files_to_check(db_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].file_name, L"userinit.exe");
  // Here the macro is still in the text, unlike in the allowed folders above, so whoever uses this
  // path has to expand it first.
  EXPECT_EQ(files[0].replace_blacklist_paths, L"@@SYS32@@\\dllcache");
}

// With no open database each call falls back to the answer for "nothing listed": false, 1 for a
// well-known file, no index, an empty pattern list. The DNS check is the exception in form, since
// its answer for that situation is true.
TEST(LookupsWithoutDatabase, AnswerNotFound) {
  SignatureDb closed;
  PatternLists lists;
  std::wstring owner;
  EXPECT_FALSE(check_list(closed, lists, ListKind::FilesBlack, L"a.exe", L"C:\\a.exe", owner));
  EXPECT_EQ(check_well_known_file(closed, lists, L"svchost.exe", L"C:\\svchost.exe", owner), 1);
  EXPECT_FALSE(lookup_guid(closed, L"{x}", owner));
  EXPECT_TRUE(dns_whitelisted(closed, L"192.0.2.1"));  // a failing statement lets the address pass
  EXPECT_EQ(pattern_index_of(closed, L"Rogue Alpha"), std::nullopt);
  load_patterns(closed, lists);
  EXPECT_TRUE(lists.patterns.empty());
}

}  // namespace
