// Trust through the system's functions. Wine has no catalogs and trusts any embedded signature, so
// only what it reports faithfully is asserted: unsigned and missing files are not trusted.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/classify_win.h"
#include "detect/file_trust_win.h"

extern const unsigned char kPeFixture64Signed[];
extern const unsigned kPeFixture64Signed_size;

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

std::wstring WriteTempFile(const wchar_t* name, const unsigned char* bytes, unsigned size) {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  std::wstring path = std::wstring(folder) + name;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::wstring();
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes, size, &written, nullptr);
  CloseHandle(file);
  return ok && written == size ? path : std::wstring();
}

// Wine trusts a self-signed embedded signature, so the signer's name of a file trusted through its
// own signature can be seen coming back, directly and through the classification's file facts.
TEST(FileTrust, EmbeddedSignatureNamesItsSigner) {
  const std::wstring path = WriteTempFile(L"ox_signed_fixture.exe", kPeFixture64Signed, kPeFixture64Signed_size);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(signer_name_of(path), L"Contoso Hardware Ltd");
  std::wstring signer;
  EXPECT_TRUE(verify_file_signature(path, signer));
  EXPECT_EQ(signer, L"Contoso Hardware Ltd");
  std::wstring facts_signer;
  EXPECT_TRUE(WindowsFileFacts().signature(path, facts_signer));
  EXPECT_EQ(facts_signer, L"Contoso Hardware Ltd");
  DeleteFileW(path.c_str());
}

}  // namespace
