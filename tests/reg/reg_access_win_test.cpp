// The registry layer against keys this test creates under HKCU in the Wine prefix.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlwapi.h>

#include <cwchar>

#include "platform/privileges_win.h"
#include "reg/reg_access_win.h"

namespace {

const wchar_t* kBase = L"Software\\OstrivexTests\\RegLayer";

std::vector<std::uint8_t> DaclOf(const std::wstring& path) {
  HKEY key = nullptr;
  std::vector<std::uint8_t> descriptor;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, READ_CONTROL, &key) != ERROR_SUCCESS) return descriptor;
  DWORD size = 0;
  RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
  descriptor.assign(size, 0);
  if (size == 0 || RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &size) != ERROR_SUCCESS) {
    descriptor.clear();
  }
  RegCloseKey(key);
  return descriptor;
}

std::wstring DaclText(const std::vector<std::uint8_t>& descriptor) {
  if (descriptor.empty()) return L"";
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(const_cast<std::uint8_t*>(descriptor.data()),
                                                            SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return L"?";
  }
  std::wstring result = text;
  LocalFree(text);
  return result;
}

// Replaces a key's list by one that denies the given rights to Everyone.
void DenyEveryone(const std::wstring& path, DWORD rights) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, &key), ERROR_SUCCESS);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Deny first, then allow everything else: the deny entry decides for the rights it names.
  wchar_t hex[16];
  swprintf(hex, 16, L"0x%lx", rights);
  std::wstring sddl = std::wstring(L"D:P(D;;") + hex + L";;;WD)(A;;KA;;;WD)";
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
  LocalFree(descriptor);
  RegCloseKey(key);
}

void SetString(HKEY key, const wchar_t* name, const std::wstring& text, bool terminated = true) {
  DWORD size = static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), size), ERROR_SUCCESS);
}

class RegLayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { owner_ = new OwnerSid(EnablePrivilege(L"SeTakeOwnershipPrivilege")); }
  void SetUp() override {
    ASSERT_TRUE(*owner_) << "the take-ownership privilege is needed";
    SHDeleteKeyW(HKEY_CURRENT_USER, kBase);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kBase, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    SetString(key, L"", L"default text");
    SetString(key, L"Run me", L"C:\\x.exe /a");
    SetString(key, L"unterminated", L"abc", false);
    SetString(key, L"empty", L"");
    DWORD ones = 0xFFFFFFFF;
    RegSetValueExW(key, L"dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ones), 4);
    HKEY sub = nullptr;
    RegCreateKeyExW(key, L"Sub1\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
    RegCloseKey(sub);
    RegCreateKeyExW(key, L"Sub2", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
    RegCloseKey(sub);
    RegCloseKey(key);
  }
  void TearDown() override { SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OstrivexTests"); }
  const void* Owner() const { return owner_->sid(); }
  static OwnerSid* owner_;
};
OwnerSid* RegLayer::owner_ = nullptr;

// True when the record type has a handle member that an open key could be left in.
template <typename Record>
constexpr bool kRecordHoldsHandle = requires(Record record) { record.handle; };

const RegValue* Find(const RegKey& key, const std::wstring& name) {
  for (const RegValue& value : key.values) {
    if (value.name == name) return &value;
  }
  return nullptr;
}

TEST_F(RegLayer, ReadsEverySubkeyAndValueWithItsText) {
  DebugLog log;
  log.enabled = true;
  log.path = L"C:\\ox-reg-layer.log";
  DeleteFileW(log.path.c_str());
  RegKey key;
  key.log = &log;
  ReadKey(true, HKEY_CURRENT_USER, kBase, kView64, Owner(), key);
  EXPECT_EQ(key.open_status, 0);
  EXPECT_EQ(key.root_name, L"HKCU");
  EXPECT_EQ(key.subkey_count, 2u);
  EXPECT_EQ(key.subkeys, (std::vector<std::wstring>{L"Sub1", L"Sub2"}));
  ASSERT_EQ(key.values.size(), 5u);
  ASSERT_NE(Find(key, L""), nullptr);
  EXPECT_EQ(Find(key, L"")->text, L"default text");
  EXPECT_EQ(Find(key, L"Run me")->text, L"C:\\x.exe /a");
  EXPECT_EQ(Find(key, L"unterminated")->text, L"abc");
  EXPECT_EQ(Find(key, L"empty")->text, L"");
  EXPECT_EQ(Find(key, L"dword")->text, L"-1");
  static_assert(!kRecordHoldsHandle<RegKey>, "no handle outlives the read: the operation that opens a key owns it");
  EXPECT_NE(GetFileAttributesW(log.path.c_str()), INVALID_FILE_ATTRIBUTES) << "the read logs its lines";

  RegKey missing;
  ReadKey(true, HKEY_CURRENT_USER, std::wstring(kBase) + L"\\Nope", kView64, Owner(), missing);
  EXPECT_EQ(missing.open_status, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(missing.values.empty());
}

TEST_F(RegLayer, ALockedKeyIsReadAndGetsItsListBack) {
  const std::wstring locked = std::wstring(kBase) + L"\\Sub2";
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_CURRENT_USER, locked.c_str(), 0, KEY_SET_VALUE, &key);
  SetString(key, L"hidden", L"payload.exe");
  RegCloseKey(key);
  DenyEveryone(locked, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS);
  const std::vector<std::uint8_t> before = DaclOf(locked);
  ASSERT_FALSE(before.empty());
  HKEY probe = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, locked.c_str(), 0, KEY_QUERY_VALUE, &probe), ERROR_ACCESS_DENIED)
      << "the staged list must lock the program out";

  RegKey read;
  ReadKey(true, HKEY_CURRENT_USER, locked, kView64, Owner(), read);
  EXPECT_EQ(read.open_status, 0);
  ASSERT_EQ(read.values.size(), 1u);
  EXPECT_EQ(read.values[0].text, L"payload.exe");
  EXPECT_EQ(DaclText(DaclOf(locked)), DaclText(before)) << "the saved list is back";
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, locked.c_str(), 0, KEY_QUERY_VALUE, &probe), ERROR_ACCESS_DENIED);

  // Without an owner to hand over, nothing is unlocked.
  RegKey refused;
  ReadKey(true, HKEY_CURRENT_USER, locked, kView64, nullptr, refused);
  EXPECT_EQ(refused.open_status, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(refused.values.empty());
}

TEST_F(RegLayer, UnlockingNeverOpensTheKeyToEveryone) {
  const std::wstring locked = std::wstring(kBase) + L"\\Sub2";
  DenyEveryone(locked, KEY_QUERY_VALUE);
  const std::wstring before = DaclText(DaclOf(locked));
  std::vector<std::uint8_t> saved = TakeKeyOwnership(Owner(), HKEY_CURRENT_USER, locked);
  ASSERT_FALSE(saved.empty());
  const std::wstring unlocked = DaclText(DaclOf(locked));
  EXPECT_EQ(unlocked.find(L";WD)"), std::wstring::npos) << "no entry for Everyone while unlocked";
  EXPECT_NE(unlocked.find(L";SY)"), std::wstring::npos) << "SYSTEM keeps its access";
  HKEY probe = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, locked.c_str(), 0, KEY_QUERY_VALUE, &probe), ERROR_SUCCESS)
      << "the program's user may read";
  RegCloseKey(probe);
  RestoreKeyDacl(saved, HKEY_CURRENT_USER, locked);
  EXPECT_EQ(DaclText(DaclOf(locked)), before);
}

TEST_F(RegLayer, QueryValueOpensForWritingAndUnlocksAReadOnlyKey) {
  const std::wstring path = std::wstring(kBase) + L"\\Sub2";
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key);
  SetString(key, L"v", L"value text");
  RegCloseKey(key);
  DenyEveryone(path, KEY_SET_VALUE);
  const std::wstring before = DaclText(DaclOf(path));

  RegKey read_only;
  ReadKey(true, HKEY_CURRENT_USER, path, kView64, Owner(), read_only);
  EXPECT_EQ(read_only.open_status, 0) << "reading needs no unlocking";

  RegKey query;
  RegValue value;
  value.name = L"v";
  EXPECT_TRUE(QueryValue(HKEY_CURRENT_USER, path, kView64, Owner(), value, query));
  EXPECT_EQ(value.text, L"value text");
  EXPECT_EQ(value.type, static_cast<std::uint32_t>(REG_SZ));
  EXPECT_EQ(DaclText(DaclOf(path)), before);

  RegValue missing;
  missing.name = L"absent";
  EXPECT_FALSE(QueryValue(HKEY_CURRENT_USER, path, kView64, Owner(), missing, query));
}

TEST_F(RegLayer, WritesDeletesAndDeletesTrees) {
  RegKey key;
  key.root = reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER);
  key.path = kBase;
  key.view = kView64;
  key.owner = Owner();
  const wchar_t text[] = L"new";
  EXPECT_EQ(SetValue(key, L"added", text, sizeof(text), REG_SZ), 0);
  RegValue value;
  value.name = L"added";
  RegKey query;
  EXPECT_TRUE(QueryValue(HKEY_CURRENT_USER, kBase, kView64, Owner(), value, query));
  EXPECT_EQ(value.text, L"new");
  EXPECT_EQ(DeleteValue(key, L"added"), 0);
  EXPECT_EQ(DeleteValue(key, L"added"), ERROR_FILE_NOT_FOUND);

  RegKey missing = key;
  missing.path = std::wstring(kBase) + L"\\Nope";
  EXPECT_EQ(SetValue(missing, L"x", text, sizeof(text), REG_SZ), kErrorBadKey);
  EXPECT_EQ(DeleteValue(missing, L"x"), kErrorBadKey);

  RegKey root_only = key;
  root_only.path.clear();
  EXPECT_EQ(DeleteKeyTree(root_only), kErrorBadKey) << "a root is never deleted";

  // A locked subkey deep in the tree is unlocked on its way out.
  DenyEveryone(std::wstring(kBase) + L"\\Sub1\\Deeper", KEY_ALL_ACCESS & ~READ_CONTROL & ~WRITE_DAC & ~WRITE_OWNER);
  EXPECT_EQ(DeleteKeyTree(key), 0);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kBase, 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

}  // namespace
