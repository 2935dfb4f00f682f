// The extended path form the file calls use for device names and long paths.
#include <gtest/gtest.h>

#include <string>

#include "platform/extended_path.h"

namespace {

// The name counts up to its first dot, without regard to case or to spaces before that dot. So
// "COM1 .txt" is reserved, while "COM10" has a digit too many and ".con" has nothing before its
// dot.
TEST(ExtendedPath, ReservedDeviceNames) {
  struct Case {
    const wchar_t* component;
    bool reserved;
  };
  const Case cases[] = {
      {L"CON", true},      {L"con", true},       {L"Aux.exe", true},  {L"nul.tar.gz", true},
      {L"PRN  ", true},    {L"COM1", true},      {L"lpt9.vir", true}, {L"COM1 .txt", true},
      {L"COM0", false},    {L"COM10", false},    {L"LPT", false},     {L"CONSOLE", false},
      {L"xcon", false},    {L"con_.exe", false}, {L"", false},        {L".con", false},
      {L"AUXILIARY", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsReservedDeviceName(c.component), c.reserved) << std::wstring(c.component).c_str();
  }
}

TEST(ExtendedPath, OnlyPathsTheOrdinaryFormMissesAreRewritten) {
  // 8 characters, then 250, then 9 make 267, past the ordinary limit by length alone.
  const std::wstring long_name(250, L'x');
  const std::wstring long_path = L"C:\\deep\\" + long_name + L"\\file.exe";
  struct Case {
    std::wstring path;
    std::wstring expected;
  };
  // A reserved name in any component triggers the rewrite, even a folder's. Slashes then become
  // backslashes, and a share's two leading backslashes give way to the UNC prefix. Windows does
  // not normalise paths in the extended form, so dot components, doubled separators and trailing
  // dots or spaces would change meaning there.
  const Case cases[] = {
      {L"C:\\Windows\\notepad.exe", L"C:\\Windows\\notepad.exe"},
      {L"C:\\Windows\\con", L"\\\\?\\C:\\Windows\\con"},
      {L"c:/temp/AUX.exe", L"\\\\?\\c:\\temp\\AUX.exe"},
      {L"C:\\com1\\a.exe", L"\\\\?\\C:\\com1\\a.exe"},
      {L"\\\\server\\share\\nul.dll", L"\\\\?\\UNC\\server\\share\\nul.dll"},
      {long_path, L"\\\\?\\" + long_path},
      {L"\\\\server\\share\\" + long_name + L"\\a.exe", L"\\\\?\\UNC\\server\\share\\" + long_name + L"\\a.exe"},
      // Already extended or a device path: as given.
      {L"\\\\?\\C:\\x\\con", L"\\\\?\\C:\\x\\con"},
      {L"\\??\\C:\\x\\con", L"\\??\\C:\\x\\con"},
      {L"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive0"},
      // Forms the extended path would read differently are left to the ordinary form.
      {L"con", L"con"},
      {L"C:con", L"C:con"},
      {L"C:\\x\\..\\con", L"C:\\x\\..\\con"},
      {L"C:\\x\\.\\" + long_name + L"\\y.exe", L"C:\\x\\.\\" + long_name + L"\\y.exe"},
      {L"C:\\x\\con.", L"C:\\x\\con."},
      {L"C:\\x\\con ", L"C:\\x\\con "},
      {L"C:\\x\\\\con", L"C:\\x\\\\con"},
      {L"C:\\x\\con\\", L"\\\\?\\C:\\x\\con\\"},
  };
  for (const Case& c : cases) {
    // Narrowed for the failure message; the characters used here are all ASCII.
    std::string shown(c.path.begin(), c.path.end());
    EXPECT_EQ(ExtendedLengthPath(c.path), c.expected) << shown;
  }
  // The limit: 259 characters are ordinary, 260 are not.
  const std::wstring base = L"C:\\";
  // The base is 3 characters, so 256 more make 259 and 257 make 260, the first length that gets
  // the prefix.
  EXPECT_EQ(ExtendedLengthPath(base + std::wstring(256, L'a')), base + std::wstring(256, L'a'));
  EXPECT_EQ(ExtendedLengthPath(base + std::wstring(257, L'a')), L"\\\\?\\" + base + std::wstring(257, L'a'));
}

}  // namespace
