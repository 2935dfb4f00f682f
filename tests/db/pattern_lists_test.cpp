// The two pattern languages, list splitting and macro expansion.
#include <gtest/gtest.h>

#include "db/pattern_lists.h"

namespace {

// A pattern is held against the start of the name, ignoring case, and whatever follows the last
// token is ignored: "ab" takes "ABc" but not "aab". Digit counts measure the whole run, so "#{8}"
// takes "12345678.exe" yet refuses nine digits, while "*{3}" is content with "abcd". The empty
// pattern matches any non-empty name in the table but not the empty one.
TEST(NamePatterns, MatchAsTheTokensSay) {
  struct Case {
    const wchar_t* pattern;
    const wchar_t* name;
    bool match;
  } const cases[] = {
      {L"#{8}", L"12345678", true},      {L"#{8}", L"12345678.exe", true}, {L"#{8}", L"1234567.exe", false},
      {L"#{8}", L"123456789.exe", false}, {L"#{3+}x", L"1234x", true},      {L"#{3+}x", L"123xyz", true},
      {L"#{3+}x", L"12x", false},         {L"ab", L"aab", false},           {L"ab", L"ABc", true},
      {L"*{3}", L"abc", true},            {L"*{3}", L"abcd", true},         {L"*{3}", L"ab", false},
      {L"##", L"12ab", false},            {L"#{2}", L"12ab", true},         {L"#{2}", L"123ab", false},
      {L"#", L"", false},                 {L"", L"x", true},                {L"", L"", false},
      {L"{3}", L"abc", false},  // a count without a kind measures nothing
      {L"a#{4}.exe", L"a2013.exe", true}, {L"a#{4}.exe", L"a2013.dll", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_tokens(compile_pattern(c.pattern), c.name), c.match)
        << testing::PrintToString(std::wstring(c.pattern)) << " " << testing::PrintToString(std::wstring(c.name));
  }
}

TEST(NamePatterns, CompileToTokens) {
  // Five tokens come out because a group folds into the token before it: digits (4 or more), a,
  // any (2), b, c.
  std::vector<PatternToken> tokens = compile_pattern(L"#{4+}a*{2}bc");
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].kind, kTokenDigits);
  EXPECT_EQ(tokens[0].count, 4);
  EXPECT_TRUE(tokens[0].at_least);
  EXPECT_EQ(tokens[0].ch, L'$');
  EXPECT_EQ(tokens[1].kind, kTokenLiteral);
  EXPECT_EQ(tokens[1].ch, L'a');
  EXPECT_EQ(tokens[1].count, 1);
  EXPECT_FALSE(tokens[1].at_least);
  EXPECT_EQ(tokens[2].kind, kTokenAny);
  EXPECT_EQ(tokens[2].count, 2);
  EXPECT_EQ(tokens[4].ch, L'c');
  EXPECT_EQ(compile_pattern(L"#{}")[0].count, 0);  // an empty group gives no count
}

TEST(NamePatterns, FirstEntryInListOrderWins) {
  // Both entries fit "12345678", so only their order decides that Digits is reported; "abcdefgh"
  // fails the first and falls through to the second.
  PatternList list = {{L"Digits", L"#{8}", 1, compile_pattern(L"#{8}")},
                      {L"AnyEight", L"*{8}", 2, compile_pattern(L"*{8}")}};
  std::wstring family = L"untouched";
  EXPECT_TRUE(match_pattern_list(list, L"12345678", family));
  EXPECT_EQ(family, L"Digits");
  EXPECT_TRUE(match_pattern_list(list, L"abcdefgh", family));
  EXPECT_EQ(family, L"AnyEight");
  // Reset to a marker, since a lookup without a match must leave the caller's string as it was.
  family = L"untouched";
  EXPECT_FALSE(match_pattern_list(list, L"abc", family));
  EXPECT_EQ(family, L"untouched");
}

// Unlike the patterns above, a mask must account for the whole name: "^!!!#" refuses "Abcd12" for
// its one extra character. A closing "$" lifts that limit but needs at least one character of its
// own, so "abc$" takes "abcdef" and not "abc".
TEST(NameMasks, MatchPositionByPosition) {
  struct Case {
    const wchar_t* mask;
    const wchar_t* name;
    bool match;
  } const cases[] = {
      {L"^!!!#", L"Abcd1", true}, {L"^!!!#", L"abcd1", false}, {L"^!!!#", L"Abcd12", false},
      {L"abc$", L"abcdef", true}, {L"abc$", L"abc", false},    {L"a*c", L"ABC", true},
      {L"%%%", L"A1B", true},     {L"%%%", L"a1B", false},     {L"###", L"12a", false},
      {L"", L"", true},           {L"a", L"", false},          {L"", L"a", false},
      {L"$", L"anything", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_name_mask(c.name, c.mask), c.match)
        << testing::PrintToString(std::wstring(c.mask)) << " " << testing::PrintToString(std::wstring(c.name));
  }
}

TEST(Lists, SplitAndExpand) {
  EXPECT_EQ(split_list(L"a;;b\r\nc"), (std::vector<std::wstring>{L"a", L"b", L"c"}));
  EXPECT_EQ(split_list(L"a"), (std::vector<std::wstring>{L"a"}));
  EXPECT_TRUE(split_list(L"").empty());
  EXPECT_TRUE(split_list(L";\r\n;").empty());

  PatternLists lists;
  // The same macro gets a different value in each map, so the expanded path shows which map was
  // used.
  lists.macros = {{L"@@WIN@@", L"C:\\Windows"}};
  lists.external_macros = {{L"@@WIN@@", L"D:\\WINDOWS"}};
  // Only the first macro in an entry is replaced, and an unknown one stays as written.
  std::vector<std::wstring> list = split_list(L"@@WIN@@\\System32;@@X@@\\y;@@WIN@@\\@@WIN@@;plain");
  expand_list_macros(list, lists);
  EXPECT_EQ(list, (std::vector<std::wstring>{L"C:\\Windows\\System32", L"@@X@@\\y", L"C:\\Windows\\@@WIN@@",
                                             L"plain"}));
  // The flag switches expansion to external_macros; the list is split afresh because expansion
  // rewrites it in place.
  lists.external = true;
  list = split_list(L"@@WIN@@\\System32");
  expand_list_macros(list, lists);
  EXPECT_EQ(list[0], L"D:\\WINDOWS\\System32");
}

TEST(Lists, ParticularFilesInOrder) {
  // The first two masks are equal, so the folder decides: "Abcd1" outside C:\Elsewhere passes
  // Restricted and lands on Anywhere. The third has an empty mask and matches by folder alone,
  // without subfolders, so a bare "x.exe" finds nothing.
  ParticularFileList list = {{L"^!!!#", L"Restricted", 0, 0, {L"C:\\Elsewhere"}},
                             {L"^!!!#", L"Anywhere", 0, 0, {}},
                             {L"", L"FolderOnly", 0, 0, {L"C:\\Evil"}}};
  struct Case {
    const wchar_t* name;
    const wchar_t* path;
    bool found;
    const wchar_t* owner;
  } const cases[] = {
      {L"Abcd1", L"c:\\elsewhere\\Abcd1", true, L"Restricted"},
      {L"Abcd1", L"C:\\Other\\Abcd1", true, L"Anywhere"},
      {L"Abcd1", L"Abcd1", true, L"Restricted"},  // no folder part: the first entry takes it
      {L"x.exe", L"C:\\Evil\\x.exe", true, L"FolderOnly"},
      {L"x.exe", L"C:\\Evil\\Sub\\x.exe", false, L""},
      {L"x.exe", L"x.exe", false, L""},
  };
  for (const Case& c : cases) {
    // A stale value proves that a failed search clears the owner, where match_pattern_list keeps
    // it.
    std::wstring owner = L"stale";
    EXPECT_EQ(find_particular_file(list, c.name, c.path, owner), c.found) << testing::PrintToString(std::wstring(c.path));
    EXPECT_EQ(owner, c.owner);
  }
}

}  // namespace
