/*
 * Checks the text that the backup code writes for registry values and keys, the file names it
 * gives backups and saved tasks, and its decision on whether a key can be backed up at all. The
 * tests call plain functions on keys and values built in memory, so no registry key has to exist.
 * Most run a table of inputs with expected results, and in several of them a label names the row
 * that failed.
 */
#include <gtest/gtest.h>

#include "tests/reg/reg_test_util.h"

#include "reg/reg_backup.h"

namespace {

// A string is written in quotes only when its data ends in a NUL, has no other NUL and holds no
// line break; otherwise its bytes go out as hex(1), so nothing is lost or added. A four-byte value
// of type 4 is printed as a number whose low byte comes first in the data: 78 56 34 12 becomes
// 12345678. Type 3 is a bare hex:, and other types carry their number in hex, so 11 gives hex(b).
TEST(RegBackupFormat, ValueLines) {
  struct Case {
    const char* what;
    RegValue value;
    const wchar_t* line;
  };
  const Case cases[] = {
      {"string with quote and backslash", MakeRegValue(L"Up\"d\\ater", 1, Utf16(u"C:\\a \"b\".exe", true)),
       L"\"Up\\\"d\\\\ater\"=\"C:\\\\a \\\"b\\\".exe\"\r\n"},
      {"default value", MakeRegValue(L"", 1, Utf16(u"x", true)), L"@=\"x\"\r\n"},
      {"empty string", MakeRegValue(L"e", 1, Utf16(u"", true)), L"\"e\"=\"\"\r\n"},
      {"string without NUL", MakeRegValue(L"n", 1, Utf16(u"ab", false)), L"\"n\"=hex(1):61,00,62,00\r\n"},
      {"string with a line break", MakeRegValue(L"n", 1, Utf16(u"a\nb", true)),
       L"\"n\"=hex(1):61,00,0a,00,62,00,00,00\r\n"},
      {"string of no data", MakeRegValue(L"n", 1, {}), L"\"n\"=hex(1):\r\n"},
      {"dword", MakeRegValue(L"d", 4, {0xFF, 0xFF, 0xFF, 0xFF}), L"\"d\"=dword:ffffffff\r\n"},
      {"dword of four different bytes", MakeRegValue(L"d", 4, {0x78, 0x56, 0x34, 0x12}), L"\"d\"=dword:12345678\r\n"},
      // The editor reads a quoted string up to its first NUL: the rest would be lost on a restore.
      {"string with an embedded NUL", MakeRegValue(L"n", 1, Utf16(std::u16string(u"a\0b", 3), true)),
       L"\"n\"=hex(1):61,00,00,00,62,00,00,00\r\n"},
      {"qword", MakeRegValue(L"q", 11, {1, 0, 0, 0, 0, 0, 0, 0}), L"\"q\"=hex(b):01,00,00,00,00,00,00,00\r\n"},
      {"none", MakeRegValue(L"z", 0, {}), L"\"z\"=hex(0):\r\n"},
      {"expand string", MakeRegValue(L"x", 2, Utf16(u"%a%", true)), L"\"x\"=hex(2):25,00,61,00,25,00,00,00\r\n"},
      {"binary", MakeRegValue(L"b", 3, {0xAB}), L"\"b\"=hex:ab\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRegValue(c.value), c.line) << c.what;
}

// The bytes count up from 0, so the 26th is 0x19 and ends the first line. A 27th byte makes that
// line end in a comma and a backslash, and 1a stands alone on the next.
TEST(RegBackupFormat, LongBinaryLinesAreContinuedAfterEvery26Bytes) {
  std::wstring line26 = FormatRegValue(MakeRegValue(L"b", 3, CountingBytes(26)));
  EXPECT_TRUE(line26.ends_with(L",18,19\r\n")) << "26 bytes: one line, no dangling continuation";
  std::wstring line27 = FormatRegValue(MakeRegValue(L"b", 3, CountingBytes(27)));
  EXPECT_NE(line27.find(L"18,19,\\\r\n1a\r\n"), std::wstring::npos);
}

TEST(RegBackupFormat, KeyBlock) {
  RegKey key;
  key.root_name = L"HKUS";
  key.display_path = L"S-1-5-21-1\\Software\\Wow6432Node\\Run";
  key.values = {MakeRegValue(L"One", 1, Utf16(u"1", true)), MakeRegValue(L"Two", 1, Utf16(u"2", true))};
  // The wanted name is matched without regard to case; an empty name takes all the values of the
  // key.
  EXPECT_EQ(FormatRegKeyBlock(key, L"two"),
            L"[HKEY_USERS\\S-1-5-21-1\\Software\\Wow6432Node\\Run]\r\n\"Two\"=\"2\"\r\n\r\n");
  EXPECT_EQ(FormatRegKeyBlock(key, L""),
            L"[HKEY_USERS\\S-1-5-21-1\\Software\\Wow6432Node\\Run]\r\n\"One\"=\"1\"\r\n\"Two\"=\"2\"\r\n\r\n");
  // An unknown root name puts ERROR in the key line instead of failing, and a name that matches no
  // value leaves a block of the key line alone.
  key.root_name = L"HKXX";
  EXPECT_EQ(FormatRegKeyBlock(key, L"absent"), L"[ERROR\\S-1-5-21-1\\Software\\Wow6432Node\\Run]\r\n\r\n");
}

TEST(RegBackupFormat, BackupFileNames) {
  // The signature loses its leading backslash and its other backslashes become underscores; then
  // come the first ten characters of the value name and the counter. In the value name a backslash
  // becomes a hyphen instead, as do other characters a file name cannot hold.
  EXPECT_EQ(BackupFileName(L"Q", L"\\Run", L"Updater", 0, L"reg"), L"Q\\Run_Updater0.reg");
  EXPECT_EQ(BackupFileName(L"Q", L"\\Policies\\Explorer\\\\Run", L"a b", 3, L"dat"), L"Q\\Policies_Explorer__Run_a_b3.dat");
  EXPECT_EQ(BackupFileName(L"Q", L"\\Run", L"a\\b/c*d?e\"f<g>h|", 1, L"reg"), L"Q\\Run_a-b-c-d-e-1.reg");
  EXPECT_EQ(BackupFileName(L"Q", L"\\Run", L"LongValueName12", 0, L"reg"), L"Q\\Run_LongValueN0.reg");
  EXPECT_EQ(BackupFileName(L"Q", L"", L"", 0, L"reg"), L"Q\\_0.reg");
  EXPECT_EQ(BackupFileName(L"Q", L"\\Run", L"C:\\x\x01\ty", 0, L"reg"), L"Q\\Run_C--x--y0.reg");
  EXPECT_EQ(BackupFileName(L"Q", L"\\Ru:n", std::wstring(L"a\0b", 3), 0, L"reg"), L"Q\\Ru-n_a-b0.reg");
}

TEST(RegBackupFormat, SafeFileNames) {
  struct Case {
    const wchar_t* name;
    const wchar_t* safe;
  };
  // Windows treats a device name as the device even with an extension and drops trailing dots and
  // blanks, so the first get a leading underscore and the second are replaced. CONSOLE stays,
  // because the whole name before the dot has to match.
  const Case cases[] = {
      {L"Run_Updater0.reg", L"Run_Updater0.reg"},
      {L"a:b", L"a-b"},
      {L"a<b>c\"d/e\\f|g?h*i", L"a-b-c-d-e-f-g-h-i"},
      {L"tab\there\r\n", L"tab-here--"},
      {L"dots..", L"dots__"},
      {L"blank ", L"blank_"},
      {L"CON", L"_CON"},
      {L"con.reg", L"_con.reg"},
      {L"LPT1.txt", L"_LPT1.txt"},
      {L"COM0", L"COM0"},
      {L"CONSOLE", L"CONSOLE"},
      {L"nul", L"_nul"},
      {L"\u00e9t\u00e9", L"\u00e9t\u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.name), c.safe);
  EXPECT_EQ(SafeFileName(std::wstring(L"a\0b", 3)), L"a-b");
}

// A saved task's file stays one plain name in the quarantine folder whatever the task is called.
TEST(RegBackupFormat, SavedTaskFileNames) {
  EXPECT_EQ(SavedTaskFileName(L"GoogleUpdateTaskMachineUA", 0, L"xml"), L"Task_GoogleUpdateTaskMachineUA.xml");
  EXPECT_EQ(SavedTaskFileName(L"Nightly", 2, L"job"), L"Task_Nightly(2).job");
  EXPECT_EQ(SavedTaskFileName(L"Up\r\ndate", 0, L"xml"), L"Task_Up--date.xml");
  // Each backslash becomes a hyphen, so the dots that remain are no longer steps in a path.
  EXPECT_EQ(SavedTaskFileName(L"..\\..\\evil", 0, L"xml"), L"Task_..-..-evil.xml");
  // The cut to 100 characters comes before the counter is added, so a long name cannot push out
  // the counter or the extension.
  EXPECT_EQ(SavedTaskFileName(std::wstring(300, L'a'), 1, L"xml"), L"Task_" + std::wstring(100, L'a') + L"(1).xml");
}

TEST(RegBackupFormat, WhatABackupBlockCanCarry) {
  RegKey key;
  key.values = {MakeRegValue(L"Run", 1, Utf16(u"x", true)), MakeRegValue(L"Other", 1, Utf16(u"y", true))};
  key.subkeys = {L"Sub"};
  // Both counts agree with the lists, which makes this a key read in full. The cases below raise a
  // count or spoil a name on a copy.
  key.value_count = 2;
  key.subkey_count = 1;
  struct Case {
    const char* what;
    std::wstring value_name;
    void (*change)(RegKey&);
    std::uint32_t error;
  };
  // A name that cannot be carried is reported ahead of a missing value: the name with a line break
  // is not in the key either, yet it gives kBackupNameNotCarried.
  const Case cases[] = {
      {"named value read", L"run", nullptr, 0},
      {"named value left out", L"Missing", nullptr, kBackupValueMissing},
      {"name with a line break", L"a\nb", nullptr, kBackupNameNotCarried},
      {"name with NUL", std::wstring(L"Run\0x", 5), nullptr, kBackupNameNotCarried},
      {"whole key read", L"", nullptr, 0},
      {"a value fewer than counted", L"", [](RegKey& k) { k.value_count = 3; }, kBackupIncomplete},
      {"a subkey fewer than counted", L"", [](RegKey& k) { k.subkey_count = 2; }, kBackupIncomplete},
      {"a value the file cannot carry", L"", [](RegKey& k) { k.values[1].name = L"x\r"; }, kBackupNameNotCarried},
      {"a subkey the file cannot carry", L"", [](RegKey& k) { k.subkeys[0] = std::wstring(L"S\0", 2); },
       kBackupNameNotCarried},
  };
  for (const Case& c : cases) {
    RegKey copy = key;
    if (c.change != nullptr) c.change(copy);
    EXPECT_EQ(BackupBlockError(copy, c.value_name), c.error) << c.what;
  }
}

TEST(RegBackupFormat, ReplacementText) {
  // Types 1 and 7 are shown as text without the ending NUL and type 4 as a decimal number; binary
  // data has no text form.
  EXPECT_EQ(ReplacementText(Utf16(u"explorer.exe", true), 1), L"explorer.exe");
  EXPECT_EQ(ReplacementText(Utf16(u"a", true), 7), L"a");
  EXPECT_EQ(ReplacementText({1, 0, 0, 0}, 4), L"1");
  EXPECT_EQ(ReplacementText({1, 2}, 3), L"");
}

}  // namespace
