// Where another profile's own folders lie.
#include <gtest/gtest.h>

#include <string>

#include "reg/profile_paths.h"

namespace {

// Each wide character is cut to one char, so only ASCII text survives; the result serves failure
// messages alone.
std::string Narrow(const std::wstring& text) { return {text.begin(), text.end()}; }

// The own profile's prefix is matched without case and only at a whole folder name, then swapped
// for the other profile's; the rest of the path follows unchanged.
TEST(ProfilePaths, FoldersMoveIntoTheOtherProfileOnly) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* moved;
  };
  const Case cases[] = {
      {L"C:\\Users\\Tom\\AppData\\Roaming", L"C:\\Users\\Ann\\AppData\\Roaming"},
      {L"c:\\users\\tom\\AppData\\Local\\Temp", L"C:\\Users\\Ann\\AppData\\Local\\Temp"},
      {L"C:\\Users\\Tom", L"C:\\Users\\Ann"},
      {L"C:\\Users\\Tomas\\AppData", L"C:\\Users\\Tomas\\AppData"},  // another profile whose name starts alike
      {L"C:\\Windows\\System32", L"C:\\Windows\\System32"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderInProfile(c.folder, L"C:\\Users\\Tom", L"C:\\Users\\Ann"), c.moved) << Narrow(c.folder);
  }
  // An empty profile must not count as a prefix of every path, or the other profile's folder would
  // be put in front.
  EXPECT_EQ(FolderInProfile(L"C:\\Users\\Tom\\x", L"", L"C:\\Users\\Ann"), L"C:\\Users\\Tom\\x") << "no profile known";
}

TEST(ProfilePaths, TheProfileAProgramLiesIn) {
  struct Case {
    const wchar_t* path;
    const wchar_t* profile;
  };
  const Case cases[] = {
      {L"C:\\Users\\Ann\\AppData\\Local\\Google\\Update\\GoogleUpdate.exe", L"C:\\Users\\Ann"},
      {L"c:\\users\\ann\\x.exe", L"c:\\users\\ann"},
      {L"C:\\Users\\Tom\\AppData\\x.exe", L""},  // the scanning user's own
      {L"C:\\Users\\TOM\\x.exe", L""},
      {L"C:\\Users\\Ann", L""},                   // the folder itself names no program in it
      {L"C:\\UsersX\\Ann\\x.exe", L""},
      {L"C:\\Program Files\\x.exe", L""},
      {L"x.exe", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OtherProfileOf(c.path, L"C:\\Users", L"C:\\Users\\Tom"), c.profile) << Narrow(c.path);
  }
}

}  // namespace
