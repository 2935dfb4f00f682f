// The path patterns of the particular-file check: one component against a name, and where a
// pattern's listing starts.
#include "files/particular_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The rows fix what each wildcard takes. A # stands for exactly one digit, so svc77 and svcA both
// fail; a closing ? accepts whatever follows, even nothing, as abcdef and ab show; a * needs
// something in its place, so xy.dat fails x*y.dat. Without a wildcard the whole name has to match,
// case aside.
TEST(ParticularPaths, MatchComponent) {
  struct Case {
    const wchar_t* name;
    const wchar_t* component;
    bool matches;
  };
  const Case cases[] = {
      {L"svc7.exe", L"svc#.exe", true},
      {L"svc77.exe", L"svc#.exe", false},
      {L"svcA.exe", L"svc#.exe", false},
      {L"SVC7.EXE", L"svc#.exe", true},
      {L"abcdef", L"ab?", true},
      {L"ab", L"ab?", true},
      {L"a", L"ab?", false},
      {L"x1y.dat", L"x*y.dat", true},
      {L"xy.dat", L"x*y.dat", false},
      {L"Anything At All", L"[ANYFOLDER]", true},
      {L"f", L"[anyfolder]", true},
      {L"caf\u00e9", L"caf\u00e9", false},  // only ASCII names match
      {L"file.exe", L"file.ex", false},
      {L"file.ex", L"file.exe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchComponent(c.name, c.component), c.matches) << c.name << " / " << c.component;
  }
}

TEST(ParticularPaths, SplitPathPattern) {
  struct Case {
    const wchar_t* pattern;
    bool wildcard;
    std::wstring base;
    std::vector<std::wstring> components;
  };
  const std::vector<Case> cases = {
      {L"C:\\ProgramData\\Bad Folder", false, L"C:\\ProgramData\\Bad Folder", {}},
      {L"C:\\ProgramData\\svc#.exe", true, L"C:\\ProgramData", {L"svc#.exe"}},
      {L"C:\\Users\\[ANYFOLDER]\\AppData\\x?.dll", true, L"C:\\Users", {L"[ANYFOLDER]", L"AppData", L"x?.dll"}},
      {L"C:/a/b*/c", true, L"C:/a", {L"b*", L"c"}},
      {L"C:\\a\\[AnyFolder]", true, L"C:\\a", {L"[AnyFolder]"}},
      {L"svc#.exe", true, L"", {}},  // nothing to list
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasPathWildcard(c.pattern), c.wildcard) << c.pattern;
    const PathPatternParts parts = SplitPathPattern(c.pattern);
    EXPECT_EQ(parts.base, c.base) << c.pattern;
    EXPECT_EQ(parts.components, c.components) << c.pattern;
  }
}

}  // namespace
