/*
 * Checks the helpers that turn raw registry data into display text, key paths into their shown and
 * shortened forms, and a key that has been read into a service record or a registry entry. All of
 * it runs on data in memory. The helper Value fills in the text of a value through ValueText, so
 * the service tests also depend on the rules that the first table checks.
 */
#include <gtest/gtest.h>

#include "tests/reg/reg_test_util.h"

#include "reg/reg_key.h"

namespace {

// Types 1 and 2 give the text up to the first NUL, or all of it when there is none. Type 4 gives a
// signed decimal number, so four bytes of FF read as -1. Other types give an empty text.
TEST(ValueText, Table) {
  const std::vector<std::uint8_t> sz = Utf16(u"C:\\x.exe", true);
  const std::vector<std::uint8_t> unterminated = Utf16(u"abc", false);
  const std::vector<std::uint8_t> inner_nul = Utf16(std::u16string(u"ab\0cd", 5), true);
  const std::vector<std::uint8_t> empty = Utf16(u"", true);
  const std::vector<std::uint8_t> all_ones = {0xFF, 0xFF, 0xFF, 0xFF};
  // Only the first four bytes make the number; the two nines after them must not change the 42.
  const std::vector<std::uint8_t> forty_two = {42, 0, 0, 0, 9, 9};
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>* data;
    std::uint32_t type;
    const wchar_t* text;
  };
  const Case cases[] = {
      {"string", &sz, 1, L"C:\\x.exe"},
      {"expand string", &sz, 2, L"C:\\x.exe"},
      {"no terminating NUL", &unterminated, 1, L"abc"},
      {"stops at the first NUL", &inner_nul, 1, L"ab"},
      {"empty string", &empty, 1, L""},
      {"DWORD all ones", &all_ones, 4, L"-1"},
      {"DWORD", &forty_two, 4, L"42"},
      {"binary", &sz, 3, L""},
      {"multi-string", &sz, 7, L""},
      {"REG_NONE", &sz, 0, L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueText(c.data->data(), static_cast<std::uint32_t>(c.data->size()), c.type), c.text) << c.what;
  }
  // A null pointer gives an empty text even when the size says there are bytes.
  EXPECT_EQ(ValueText(nullptr, 4, 1), L"");
  EXPECT_EQ(ValueText(sz.data(), 0, 1), L"");
  EXPECT_EQ(ValueText(all_ones.data(), 2, 4), L"") << "a DWORD needs four bytes";
  // An unterminated string is capped at 16383 characters.
  std::vector<std::uint8_t> huge(40000, 'a');
  // The 40000 bytes hold 20000 characters and no NUL, so it is the cap that ends the text.
  EXPECT_EQ(ValueText(huge.data(), static_cast<std::uint32_t>(huge.size()), 1).size(), 16383u);
}

TEST(KeyPaths, DisplayPath) {
  // Wow6432Node is put in after the first part of the path, for the 32-bit view and below SOFTWARE
  // only, whatever the case of that word.
  EXPECT_EQ(DisplayPath(L"SOFTWARE\\Microsoft\\X", kView32), L"SOFTWARE\\Wow6432Node\\Microsoft\\X");
  EXPECT_EQ(DisplayPath(L"Software\\Classes\\CLSID", kView32), L"Software\\Wow6432Node\\Classes\\CLSID");
  EXPECT_EQ(DisplayPath(L"SOFTWARE\\Microsoft\\X", kView64), L"SOFTWARE\\Microsoft\\X");
  EXPECT_EQ(DisplayPath(L"SOFTWARE\\Microsoft\\X", kViewDefault), L"SOFTWARE\\Microsoft\\X");
  EXPECT_EQ(DisplayPath(L"SYSTEM\\CurrentControlSet", kView32), L"SYSTEM\\CurrentControlSet");
}

TEST(KeyPaths, KeySignature) {
  struct Case {
    const wchar_t* path;
    std::uint32_t view;
    const wchar_t* signature;
  };
  // The signature is the short form of a path that goes into backup names. The 32-bit view adds
  // Wow6432Node in front, so the same key in two views keeps two names. A path without a backslash
  // comes back whole, with no leading one.
  const Case cases[] = {
      {L"SYSTEM\\ControlSet001\\Services\\Tcpip\\Parameters", kView64, L"\\ControlSet001\\Services\\Tcpip\\Parameters"},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", kView64, L"\\Run"},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run", kView64,
       L"\\Policies\\Explorer\\\\Run"},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", kView32, L"\\Wow6432Node\\Run"},
      {L"SYSTEM\\CurrentControlSet\\Services\\Tcpip", kView64, L"\\Services\\Tcpip"},
      {L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{x}", kView64,
       L"\\Services\\Tcpip\\Interfaces\\{x}"},
      {L"Run", kView64, L"Run"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeySignature(c.path, c.view), c.signature) << std::wstring(c.path).size();
  }
}

RegValue Value(const wchar_t* name, std::uint32_t type, std::vector<std::uint8_t> data) {
  RegValue value;
  value.name = name;
  value.type = type;
  value.data = std::move(data);
  // The text is taken from value.data, because the parameter has been moved from by now.
  value.text = ValueText(value.data.data(), static_cast<std::uint32_t>(value.data.size()), type);
  return value;
}

TEST(ServiceKeys, ReadServiceInfo) {
  RegKey key;
  // Names are matched without regard to case, and a value with an unknown name is passed over.
  key.values = {Value(L"imagepath", 2, Utf16(u"\\SystemRoot\\x.sys", true)),
                Value(L"Start", 4, {2, 0, 0, 0}),
                Value(L"TYPE", 4, {1, 0, 0, 0}),
                Value(L"ErrorControl", 4, {0xFF, 0xFF, 0xFF, 0xFF}),
                Value(L"Group", 1, Utf16(u"Boot Bus Extender", true)),
                Value(L"Tag", 4, {}),  // no data: ignored
                Value(L"DisplayName", 1, Utf16(u"X driver", true)),
                Value(L"Other", 4, {7, 0, 0, 0})};
  ServiceInfo info = ReadServiceInfo(L"xdrv", key);
  EXPECT_EQ(info.name, L"xdrv");
  EXPECT_EQ(info.image_path, L"\\SystemRoot\\x.sys");
  EXPECT_EQ(info.start, 2);
  EXPECT_EQ(info.type, 1);
  // Four bytes of FF also read as -1, the number a field holds when its value is absent or has no
  // data, as the tag below shows.
  EXPECT_EQ(info.error_control, -1);
  EXPECT_EQ(info.group, L"Boot Bus Extender");
  EXPECT_EQ(info.tag, -1);
  EXPECT_EQ(info.display_name, L"X driver");
  EXPECT_EQ(info.description, L"");
}

TEST(ServiceKeys, FillEntryFromKey) {
  RegKey key;
  key.subkeys = {L"Sub"};
  key.values = {Value(L"", 1, Utf16(u"default", true))};
  RegistryEntry entry;
  FillEntryFromKey(key, entry, 0, true);
  EXPECT_EQ(entry.value_name, L"Sub");
  EXPECT_EQ(entry.value_type, 0xFFFFFFFFu);
  // The same entry is filled again, so the name and the type left by the subkey must both be
  // overwritten. The empty name is that of the default value.
  FillEntryFromKey(key, entry, 0, false);
  EXPECT_EQ(entry.value_name, L"");
  EXPECT_EQ(entry.value_text, L"default");
  EXPECT_EQ(entry.value_type, 1u);
}

}  // namespace
