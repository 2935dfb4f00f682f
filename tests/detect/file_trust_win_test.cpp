// Trust through the system's functions. Wine has no catalogs and trusts any embedded signature, so
// only what it reports faithfully is asserted: unsigned and missing files are not trusted.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "detect/file_trust_win.h"

namespace {

std::wstring OwnPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

TEST(FileTrust, UnsignedAndMissingFilesAreNotTrusted) {
  struct Case {
    std::wstring path;
  } const cases[] = {{OwnPath()}, {OwnPath() + L".missing"}, {L""}};
  for (const Case& c : cases) {
    std::wstring signer = L"stale";
    EXPECT_FALSE(verify_file_signature(c.path, signer)) << testing::PrintToString(c.path);
    EXPECT_EQ(signer, L"");
    EXPECT_EQ(signer_name_of(c.path), L"");
  }
}

}  // namespace
