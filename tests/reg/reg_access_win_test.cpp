// The registry layer against keys this test creates under HKCU in the Wine prefix.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlwapi.h>

#include <winternl.h>

#include <atomic>
#include <cwchar>

#include "platform/privileges_win.h"
#include "reg/reg_access_win.h"

namespace {

// SetUp deletes and rebuilds this key for each test. TearDown removes its parent, so anything a
// test puts beside it under HKCU's OstrivexTests goes too.
const wchar_t* kBase = L"Software\\OstrivexTests\\RegLayer";

// Returns the key's DACL as raw descriptor bytes. An empty vector stands for failure: the key did
// not open for READ_CONTROL, or the list could not be fetched.
std::vector<std::uint8_t> DaclOf(const std::wstring& path) {
  HKEY key = nullptr;
  std::vector<std::uint8_t> descriptor;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, READ_CONTROL, &key) != ERROR_SUCCESS) return descriptor;
  DWORD size = 0;
  // The null buffer makes this call fail on purpose and report the size needed. Its result is
  // ignored because a size still at zero is caught below.
  RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
  descriptor.assign(size, 0);
  if (size == 0 || RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &size) != ERROR_SUCCESS) {
    descriptor.clear();
  }
  RegCloseKey(key);
  return descriptor;
}

// Turns descriptor bytes into SDDL, so that lists are compared by their entries and not by byte
// layout. Empty input gives an empty string, so a caller should first check that DaclOf returned
// something.
std::wstring DaclText(const std::vector<std::uint8_t>& descriptor) {
  if (descriptor.empty()) return L"";
  LPWSTR text = nullptr;
  // The API takes a non-const pointer, hence the cast.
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
  // The ASSERT macros in this helper return from the helper alone. The calling test runs on after
  // a failure here, which is why tests probe the key afterwards where the lock matters.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, &key), ERROR_SUCCESS);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Deny first, then allow everything else: the deny entry decides for the rights it names.
  wchar_t hex[16];
  // For KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, 1 | 8, this gives "0x9" and the list
  // D:P(D;;0x9;;;WD)(A;;KA;;;WD). The longest result, "0x" with eight digits and the NUL, takes 11
  // of the 16 characters.
  swprintf(hex, 16, L"0x%lx", rights);
  // P marks the list as protected, so entries inherited from the parent key do not mix with these
  // two.
  std::wstring sddl = std::wstring(L"D:P(D;;") + hex + L";;;WD)(A;;KA;;;WD)";
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  // Passing DACL_SECURITY_INFORMATION alone leaves the key's owner as it was.
  EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
  LocalFree(descriptor);
  RegCloseKey(key);
}

// Owner and access list of a key as text; "open N" when the key does not show them.
std::wstring SecurityText(HKEY root, const std::wstring& path, REGSAM view = KEY_WOW64_64KEY,
                          SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyExW(root, path.c_str(), 0, READ_CONTROL | view, &key);
  // Failures come back as text with the error code, so a failed comparison shows in the test
  // output why the key could not be read.
  if (result != ERROR_SUCCESS) return L"open " + std::to_wstring(result);
  DWORD size = 0;
  RegGetKeySecurity(key, parts, nullptr, &size);
  std::vector<std::uint8_t> descriptor(size, 0);
  // A size of zero means the query above failed; the second call is then skipped and the result
  // reported as "get" with ERROR_INVALID_DATA.
  result = size == 0 ? ERROR_INVALID_DATA : RegGetKeySecurity(key, parts, descriptor.data(), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return L"get " + std::to_wstring(result);
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1, parts, &text,
                                                            nullptr)) {
    return L"?";
  }
  std::wstring sddl = text;
  LocalFree(text);
  return sddl;
}

// Sets owner and list of a key from SDDL text.
void SetSecurity(HKEY root, const std::wstring& path, REGSAM view, const wchar_t* sddl, SECURITY_INFORMATION parts) {
  HKEY key = nullptr;
  // Both rights are requested whatever parts names, so the key's present list must grant
  // WRITE_OWNER and WRITE_DAC even when one of them is going to be changed.
  ASSERT_EQ(RegOpenKeyExW(root, path.c_str(), 0, WRITE_OWNER | WRITE_DAC | view, &key), ERROR_SUCCESS);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
  // Naming another account as owner, such as SYSTEM, takes SeRestorePrivilege, which
  // SetUpTestSuite enables.
  EXPECT_EQ(RegSetKeySecurity(key, parts, descriptor), ERROR_SUCCESS);
  LocalFree(descriptor);
  RegCloseKey(key);
}

// Lets everybody in again, so that the clean-up can delete a key a test locked.
void OpenUp(HKEY root, const std::wstring& path, REGSAM view = KEY_WOW64_64KEY) {
  HKEY key = nullptr;
  // Gives up without a test failure, since this is clean-up after the checks are done. WRITE_DAC
  // is enough, and Windows grants that right to a key's owner even when the list does not mention
  // it.
  if (RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC | view, &key) != ERROR_SUCCESS) return;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // One entry with full access for Everyone and no deny entry replaces the whole list, so nothing
  // of the staged lock remains.
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr)) {
    RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
  }
  RegCloseKey(key);
}

// Gives the SID in its S-1-... form, which the tests search for behind "O:" in the output of
// SecurityText. "?" means the conversion failed.
std::wstring SidText(const void* sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(const_cast<void*>(sid), &text)) return L"?";
  std::wstring result = text;
  LocalFree(text);
  return result;
}

// Writes a REG_SZ value. With terminated set to false the closing NUL is left out of the stored
// bytes: L"abc" is then stored as 6 bytes instead of 8, a form the registry accepts and a reader
// has to cope with.
void SetString(HKEY key, const wchar_t* name, const std::wstring& text, bool terminated = true) {
  DWORD size = static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), size), ERROR_SUCCESS);
}

// Gives each test a fresh tree under kBase: five values, the nested key Sub1\Deeper, and Sub2,
// which has no values and which most tests fill and lock. The OwnerSid is made once and shared by
// the suite, since the privileges belong to the process and not to a test.
class RegLayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The result of enabling the privilege goes straight into OwnerSid, and SetUp then tests that
    // object as a bool before any test body runs.
    owner_ = new OwnerSid(EnablePrivilege(L"SeTakeOwnershipPrivilege"));
    // As in the program: giving a key back to another account needs it.
    EnablePrivilege(L"SeRestorePrivilege");
  }
  void SetUp() override {
    ASSERT_TRUE(*owner_) << "the take-ownership privilege is needed";
    // Clears what an interrupted run may have left. RegCreateKeyExW opens an existing key without
    // emptying it, so old values would upset the exact counts the tests expect.
    SHDeleteKeyW(HKEY_CURRENT_USER, kBase);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kBase, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // An empty name addresses the key's default value, which is why a test looks it up with
    // Find(key, L"").
    SetString(key, L"", L"default text");
    SetString(key, L"Run me", L"C:\\x.exe /a");
    SetString(key, L"unterminated", L"abc", false);
    SetString(key, L"empty", L"");
    // All bits set, so that the text form shows whether a DWORD is printed signed: the first test
    // expects "-1", not 4294967295.
    DWORD ones = 0xFFFFFFFF;
    RegSetValueExW(key, L"dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ones), 4);
    HKEY sub = nullptr;
    // RegCreateKeyExW also creates the missing Sub1 on the way to Deeper, so the base key ends up
    // with two direct subkeys.
    RegCreateKeyExW(key, L"Sub1\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
    RegCloseKey(sub);
    RegCreateKeyExW(key, L"Sub2", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
    RegCloseKey(sub);
    RegCloseKey(key);
  }
  void TearDown() override { SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OstrivexTests"); }
  // The pointer belongs to the shared owner_ object. Passing it to the registry layer permits
  // unlocking; a null pointer in its place forbids it, as ALockedKeyIsReadAndGetsItsListBack
  // checks.
  const void* Owner() const { return owner_->sid(); }
  static OwnerSid* owner_;
};
OwnerSid* RegLayer::owner_ = nullptr;

// True when the record type has a handle member that an open key could be left in.
template <typename Record>
constexpr bool kRecordHoldsHandle = requires(Record record) { record.handle; };

// Compares whole names, including any embedded NUL, so L"Run" does not match a longer name that
// starts with "Run" and a NUL. The result points into key.values and is valid until that vector
// changes; null means there is no such value.
const RegValue* Find(const RegKey& key, const std::wstring& name) {
  for (const RegValue& value : key.values) {
    if (value.name == name) return &value;
  }
  return nullptr;
}

// A debug log of its own, started afresh.
DebugLog FreshLog(const std::wstring& path) {
  DebugLog log;
  log.enabled = true;
  log.path = path;
  // Without this, lines or the mere existence of a log from an earlier run could satisfy a test. A
  // file that is not there just makes the call fail, which does no harm.
  DeleteFileW(path.c_str());
  return log;
}

TEST_F(RegLayer, ReadsEverySubkeyAndValueWithItsText) {
  DebugLog log = FreshLog(L"C:\\ox-reg-layer.log");
  RegKey key;
  key.log = &log;
  // One call fills the whole record: open status, root name, subkey names and values with their
  // text. The log is reached through the record, so it must be set before the call.
  ReadKey(true, HKEY_CURRENT_USER, kBase, kView64, Owner(), key);
  EXPECT_EQ(key.open_status, 0);
  EXPECT_EQ(key.root_name, L"HKCU");
  EXPECT_EQ(key.subkey_count, 2u);
  EXPECT_EQ(key.subkeys, (std::vector<std::wstring>{L"Sub1", L"Sub2"}));
  // Fatal, unlike the checks around it, because the lookups below dereference what Find returns
  // and would crash on a missing value.
  ASSERT_EQ(key.values.size(), 5u);
  ASSERT_NE(Find(key, L""), nullptr);
  EXPECT_EQ(Find(key, L"")->text, L"default text");
  EXPECT_EQ(Find(key, L"Run me")->text, L"C:\\x.exe /a");
  // The value stored without its NUL must come back with no character lost and none added.
  EXPECT_EQ(Find(key, L"unterminated")->text, L"abc");
  EXPECT_EQ(Find(key, L"empty")->text, L"");
  EXPECT_EQ(Find(key, L"dword")->text, L"-1");
  static_assert(!kRecordHoldsHandle<RegKey>, "no handle outlives the read: the operation that opens a key owns it");
  EXPECT_NE(GetFileAttributesW(log.path.c_str()), INVALID_FILE_ATTRIBUTES) << "the read logs its lines";

  RegKey missing;
  ReadKey(true, HKEY_CURRENT_USER, std::wstring(kBase) + L"\\Nope", kView64, Owner(), missing);
  // A key that does not exist is reported through its Win32 code in the record, which otherwise
  // stays without values.
  EXPECT_EQ(missing.open_status, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(missing.values.empty());
}

// A key of thousands of subkeys is listed on several threads: every name once, in the registry's
// own order, and the log's lines in that order too.
TEST_F(RegLayer, AKeyOfManySubkeysIsListedWhole) {
  const std::wstring many = std::wstring(kBase) + L"\\Many";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, many.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  for (int i = 0; i < 1500; ++i) {
    HKEY sub = nullptr;
    // 7919 shares no factor with 1500, so the products modulo 1500 run through 0 to 1499 once
    // each, out of order: i = 1 gives 419, i = 2 gives 838, i = 4 gives 176. Creation order
    // therefore differs from the order the registry lists them in.
    std::wstring name = L"{" + std::to_wstring(i * 7919 % 1500) + L"-class}";
    ASSERT_EQ(RegCreateKeyExW(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), 0);
    RegCloseKey(sub);
  }
  std::vector<std::wstring> expected;
  // A plain one-thread enumeration supplies the reference order. It stops at whatever error comes
  // first, so the count check after the loop is what proves that the end was reached.
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // Reset on each pass, because the call overwrites it with the length of the name found, and
    // the next call reads it as the buffer's capacity.
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    expected.emplace_back(name, length);
  }
  RegCloseKey(key);
  ASSERT_EQ(expected.size(), 1500u);

  DebugLog log = FreshLog(L"C:\\ox-reg-many.log");
  RegKey read;
  read.log = &log;
  ReadKey(true, HKEY_CURRENT_USER, many, kView64, Owner(), read);
  EXPECT_EQ(read.read_status, 0);
  // Comparing the vectors checks number, names and order at once; a part merged in the wrong place
  // or listed twice fails here.
  EXPECT_EQ(read.subkeys, expected);
  // The log names each subkey by its index, in order.
  HANDLE file = CreateFileW(log.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Room for 4 MiB of log, cut down below to the bytes really read.
  std::string text(4 << 20, '\0');
  DWORD got = 0;
  ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
  CloseHandle(file);
  text.resize(got);
  std::size_t last = 0;
  for (int index : {0, 1, 749, 1499}) {
    // The " : " after the number keeps index 1 from matching the line of index 10 or 1499.
    std::size_t at = text.find("[REG]SK" + std::to_string(index) + " : ");
    ASSERT_NE(at, std::string::npos) << index;
    // Greater or equal, because last starts at zero and the first line may stand at the very start
    // of the log.
    EXPECT_GE(at, last) << index;
    last = at;
  }
  DeleteFileW(log.path.c_str());
}

TEST_F(RegLayer, ALockedKeyIsReadAndGetsItsListBack) {
  const std::wstring locked = std::wstring(kBase) + L"\\Sub2";
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_CURRENT_USER, locked.c_str(), 0, KEY_SET_VALUE, &key);
  // The value has to be in place before the lock, so that finding it later proves the locked key
  // was read.
  SetString(key, L"hidden", L"payload.exe");
  RegCloseKey(key);
  DenyEveryone(locked, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS);
  const std::vector<std::uint8_t> before = DaclOf(locked);
  // Guards the later comparison: two failed reads would both turn into empty text and look equal.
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
  // Reading must leave the key as closed as it was. The open is expected to fail, so there is no
  // handle to close.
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
  // Calls the two halves of unlocking directly, so the state between them can be inspected. The
  // returned bytes are what RestoreKeySecurity needs later; here an empty result would mean
  // nothing was saved.
  std::vector<std::uint8_t> saved = TakeKeyOwnership(Owner(), HKEY_CURRENT_USER, locked, kView64);
  ASSERT_FALSE(saved.empty());
  const std::wstring unlocked = DaclText(DaclOf(locked));
  // The account is the last field of an SDDL entry, so ";WD)" finds an entry for Everyone of
  // either kind, allow or deny, and ";SY)" one for SYSTEM.
  EXPECT_EQ(unlocked.find(L";WD)"), std::wstring::npos) << "no entry for Everyone while unlocked";
  EXPECT_NE(unlocked.find(L";SY)"), std::wstring::npos) << "SYSTEM keeps its access";
  HKEY probe = nullptr;
  // Asks for the very right the staged list denied, so success shows that the lock is really
  // lifted and not just that the text changed.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, locked.c_str(), 0, KEY_QUERY_VALUE, &probe), ERROR_SUCCESS)
      << "the program's user may read";
  RegCloseKey(probe);
  // Root, path and view must be those given to TakeKeyOwnership, or the saved list would land on
  // another key.
  RestoreKeySecurity(saved, HKEY_CURRENT_USER, locked, kView64);
  EXPECT_EQ(DaclText(DaclOf(locked)), before);
}

TEST_F(RegLayer, QueryValueOpensForWritingAndUnlocksAReadOnlyKey) {
  const std::wstring path = std::wstring(kBase) + L"\\Sub2";
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key);
  SetString(key, L"v", L"value text");
  RegCloseKey(key);
  // Denies writing alone. ReadKey can then work without unlocking, while an open that also asks
  // for KEY_SET_VALUE is refused.
  DenyEveryone(path, KEY_SET_VALUE);
  const std::wstring before = DaclText(DaclOf(path));

  RegKey read_only;
  ReadKey(true, HKEY_CURRENT_USER, path, kView64, Owner(), read_only);
  EXPECT_EQ(read_only.open_status, 0) << "reading needs no unlocking";

  RegKey query;
  RegValue value;
  // The name is the input of QueryValue; text and type in the same record are its output.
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
  // The record keeps no handle, so the functions that change a key find it again from root, path,
  // view and owner. All four are filled in by hand here, as no ReadKey came before.
  key.root = reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER);
  key.path = kBase;
  key.view = kView64;
  key.owner = Owner();
  const wchar_t text[] = L"new";
  // The size is in bytes and counts the NUL: four characters, 8 bytes.
  EXPECT_EQ(SetValue(key, L"added", text, sizeof(text), REG_SZ), 0);
  RegValue value;
  value.name = L"added";
  RegKey query;
  EXPECT_TRUE(QueryValue(HKEY_CURRENT_USER, kBase, kView64, Owner(), value, query));
  EXPECT_EQ(value.text, L"new");
  EXPECT_EQ(DeleteValue(key, L"added"), 0);
  // A missing value in an existing key gives the Win32 code, whereas a missing key gives
  // kErrorBadKey, as checked just below. Callers can tell the two apart.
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
  // Removes the base key itself along with everything below it, as the failed open afterwards
  // confirms.
  EXPECT_EQ(DeleteKeyTree(key), 0);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kBase, 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegLayer, EveryTouchedKeyKeepsItsOwnerAndList) {
  const std::wstring locked = std::wstring(kBase) + L"\\Sub2";
  const std::wstring deeper = std::wstring(kBase) + L"\\Sub1\\Deeper";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, locked.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  SetString(key, L"hidden", L"payload.exe");
  SetString(key, L"second", L"other.exe");
  RegCloseKey(key);
  // KEY_SET_VALUE is denied as well, so both reading the key and deleting a value from it have to
  // go through unlocking.
  DenyEveryone(locked, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_SET_VALUE);
  // Takes away every right in KEY_ALL_ACCESS except reading the list, changing the list and
  // changing the owner: 0xF003F becomes 0x1003F. DELETE is among the denied rights, so the tree
  // cannot be removed without unlocking this key.
  DenyEveryone(deeper, KEY_ALL_ACCESS & ~READ_CONTROL & ~WRITE_DAC & ~WRITE_OWNER);
  const std::wstring user = SidText(Owner());
  const std::wstring base_before = SecurityText(HKEY_CURRENT_USER, kBase);
  const std::wstring locked_before = SecurityText(HKEY_CURRENT_USER, locked);
  // If the user already owned the key, a takeover that was never undone would leave the same owner
  // text and go unnoticed.
  ASSERT_EQ(locked_before.find(L"O:" + user), std::wstring::npos) << "the program's user must not own it yet";

  RegKey read;
  ReadKey(true, HKEY_CURRENT_USER, locked, kView64, Owner(), read);
  EXPECT_EQ(read.open_status, 0);
  EXPECT_EQ(SecurityText(HKEY_CURRENT_USER, locked), locked_before) << "after reading a locked key";

  RegKey change;
  change.root = reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER);
  change.path = locked;
  change.view = kView64;
  change.owner = Owner();
  EXPECT_EQ(DeleteValue(change, L"hidden"), 0);
  EXPECT_EQ(SecurityText(HKEY_CURRENT_USER, locked), locked_before) << "after removing from a locked key";
  // The key has to be unlocked before the value can be found missing, so this takes the failure
  // path with a changed owner and list to put back.
  EXPECT_EQ(DeleteValue(change, L"absent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SecurityText(HKEY_CURRENT_USER, locked), locked_before) << "also when the change failed";

  change.path = kBase;
  EXPECT_EQ(DeleteValue(change, L"Run me"), 0);
  EXPECT_EQ(SecurityText(HKEY_CURRENT_USER, kBase), base_before) << "an unlocked key is never taken over";

  RegKey tree = change;
  tree.path = std::wstring(kBase) + L"\\Sub1";
  EXPECT_EQ(DeleteKeyTree(tree), 0) << "a locked subkey deep in the tree";
  EXPECT_EQ(SecurityText(HKEY_CURRENT_USER, kBase), base_before) << "the parent of a removed tree";
  EXPECT_EQ(SecurityText(HKEY_CURRENT_USER, locked), locked_before);
  // The restored list still denies access, so the key is opened up before TearDown deletes the
  // tree.
  OpenUp(HKEY_CURRENT_USER, locked);
}

TEST_F(RegLayer, AKeyOfThe32BitViewIsUnlockedInItsOwnView) {
  const std::wstring path = L"Software\\OstrivexTests\\RegLayer32";
  // HKEY_LOCAL_MACHINE is used because its Software branch is split into a 32-bit and a 64-bit
  // view. The same path therefore names two keys, and the text of "which" tells them apart.
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    SetString(key, L"which", view == KEY_WOW64_32KEY ? L"32" : L"64");
    RegCloseKey(key);
  }
  // 0x9 is KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS. The 32-bit key alone gets this list.
  SetSecurity(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY, L"D:P(D;;0x9;;;WD)(A;;KA;;;WD)",
              DACL_SECURITY_INFORMATION);
  const std::wstring before32 = SecurityText(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY);
  const std::wstring before64 = SecurityText(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY);
  // Were both views to lead to one key, the two texts would be equal and the rest of the test
  // would prove nothing.
  ASSERT_NE(before32, before64) << "two keys, one locked";

  RegKey read;
  ReadKey(true, HKEY_LOCAL_MACHINE, path, kView32, Owner(), read);
  EXPECT_EQ(read.open_status, 0);
  ASSERT_EQ(read.values.size(), 1u);
  EXPECT_EQ(read.values[0].text, L"32");
  EXPECT_EQ(SecurityText(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY), before32);
  EXPECT_EQ(SecurityText(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY), before64) << "the 64-bit twin is not touched";

  // The view has to be named, as the default of OpenUp would reach the 64-bit twin and leave the
  // locked key shut.
  OpenUp(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY);
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    HKEY software = nullptr;
    // TearDown cleans HKEY_CURRENT_USER alone, so these keys are removed here. SHDeleteKeyW has no
    // parameter for the view; it follows the handle it is given, hence one open of Software per
    // view.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | view, &software) == ERROR_SUCCESS) {
      SHDeleteKeyW(software, L"OstrivexTests");
      RegCloseKey(software);
    }
  }
}

// A key owned by another account whose list refuses even a look at it: only the take-ownership
// right is left. On Windows the privilege grants it; the list grants it here, as Wine does not
// let the privilege override a list.
TEST_F(RegLayer, AKeyOfAnotherOwnerThatHidesItsListIsUnlocked) {
  const std::wstring path = std::wstring(kBase) + L"\\Sub2";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  SetString(key, L"hidden", L"payload.exe");
  RegCloseKey(key);
  // Owner SYSTEM, a protected list, READ_CONTROL denied to Everyone and WRITE_OWNER allowed. No
  // other right is granted, so the value had to be written before this list is set.
  const wchar_t* kHidden = L"O:SYD:P(D;;RC;;;WD)(A;;WO;;;WD)";
  SetSecurity(HKEY_CURRENT_USER, path, 0, kHidden, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
  HKEY probe = nullptr;
  // Confirms that the list cannot even be read, which forces the reader to change the owner before
  // it can save anything.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, READ_CONTROL, &probe), ERROR_ACCESS_DENIED);
  std::wstring list_before;
  {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The key will not show its list, so the expected text comes from the staged SDDL itself, sent
    // through a descriptor and back. That gives it the same spelling as text read from a key.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(kHidden, SDDL_REVISION_1, &descriptor, nullptr));
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                                     DACL_SECURITY_INFORMATION, &text, nullptr));
    list_before = text;
    LocalFree(text);
    LocalFree(descriptor);
  }

  RegKey read;
  ReadKey(true, HKEY_CURRENT_USER, path, kView64, Owner(), read);
  EXPECT_EQ(read.open_status, 0);
  ASSERT_EQ(read.values.size(), 1u);
  EXPECT_EQ(read.values[0].text, L"payload.exe");
  // The previous owner could not be seen: the key goes to the Administrators group, never stays
  // with the program's user.
  const std::wstring after = SecurityText(HKEY_CURRENT_USER, path);
  EXPECT_EQ(after.find(L"O:" + SidText(Owner())), std::wstring::npos) << after;
  // The entries compared without the list's flags: the list could only be read after the owner
  // changed, and Wine drops the protected flag when it sets an owner alone.
  auto entries = [](const std::wstring& sddl) { return sddl.substr(sddl.find(L'(')); };
  // Cutting at the first bracket turns D:P(D;;RC;;;WD)(A;;WO;;;WD) into the two entries alone. The
  // owner is not requested here, since it is expected to differ.
  EXPECT_EQ(entries(SecurityText(HKEY_CURRENT_USER, path, KEY_WOW64_64KEY, DACL_SECURITY_INFORMATION)),
            entries(list_before));
  OpenUp(HKEY_CURRENT_USER, path);
}

// Shared between the test and its writer thread. The key and both buffers are borrowed from the
// test, which must keep them alive until the thread has ended. After the start only stop changes,
// so it alone is atomic.
struct Watchdog {
  HKEY key;
  const std::vector<std::uint8_t>* sizes[2];
  std::atomic<bool> stop{false};
};

DWORD WINAPI RewriteWatchedValue(LPVOID parameter) {
  auto& watch = *static_cast<Watchdog*>(parameter);
  for (unsigned round = 0; !watch.stop; ++round) {
    // Alternates between the buffers, beginning with the large one: even rounds write sizes[0],
    // odd rounds sizes[1].
    const std::vector<std::uint8_t>& data = *watch.sizes[round % 2];
    RegSetValueExW(watch.key, L"Watched", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
  }
  return 0;
}

TEST_F(RegLayer, AValueRewrittenWhileItIsReadIsNeverLeftOut) {
  const std::wstring path = std::wstring(kBase) + L"\\Sub2";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  // The buffers differ in length and in content, 4 bytes of 1 against 20000 bytes of 2, so a read
  // that mixes two states equals neither. A reader that measures 4 bytes may find 20000 when it
  // fetches them.
  std::vector<std::uint8_t> small(4, 1);
  std::vector<std::uint8_t> large(20000, 2);
  // Written before the thread starts, so the value exists from the first read on. Later writes
  // replace it without deleting it, so a read that lacks it is the reader's doing.
  ASSERT_EQ(RegSetValueExW(key, L"Watched", 0, REG_BINARY, small.data(), 4), ERROR_SUCCESS);
  // A watchdog that keeps rewriting its value with another size, on a thread of its own (the
  // program's runtime has no std::thread).
  Watchdog watch{key, {&large, &small}};
  HANDLE watchdog = CreateThread(nullptr, 0, RewriteWatchedValue, &watch, 0, nullptr);
  ASSERT_NE(watchdog, nullptr);
  int left_out = 0;
  int incomplete = 0;
  for (int round = 0; round < 300; ++round) {
    RegKey read;
    ReadKey(true, HKEY_CURRENT_USER, path, kView64, Owner(), read);
    const RegValue* watched = Find(read, L"Watched");
    // Misses are counted and not asserted: a fatal check would leave the function while the thread
    // still uses its local variables.
    if (watched == nullptr) {
      ++left_out;

    } else {
      EXPECT_TRUE(watched->data == small || watched->data == large) << "one of the sizes, whole";
    }
    if (read.read_status != 0) ++incomplete;
  }
  // The order matters: stop, wait for the thread, then close the key. The thread writes through
  // that key and reads watch and both buffers on this stack frame until it ends.
  watch.stop = true;
  WaitForSingleObject(watchdog, INFINITE);
  CloseHandle(watchdog);
  RegCloseKey(key);
  EXPECT_EQ(left_out, 0) << "reads that left the value out";
  EXPECT_EQ(incomplete, 0) << "reads that called themselves incomplete";
}

TEST_F(RegLayer, AValueOfNoDataKeepsItsType) {
  const std::wstring path = std::wstring(kBase) + L"\\Sub2";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  const DWORD types[] = {REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ};
  for (DWORD type : types) {
    SCOPED_TRACE(type);
    // Stores zero bytes, unlike the fixture's "empty" string, which holds a NUL. Each pass
    // overwrites the same value, so a type left over from the pass before would show up as a
    // mismatch.
    ASSERT_EQ(RegSetValueExW(key, L"empty", 0, type, nullptr, 0), ERROR_SUCCESS);
    RegKey query;
    RegValue value;
    value.name = L"empty";
    // Having no data must not count as a missing value: the query still succeeds and reports the
    // type. The full read below has to agree.
    ASSERT_TRUE(QueryValue(HKEY_CURRENT_USER, path, kView64, Owner(), value, query));
    EXPECT_EQ(value.type, type);
    EXPECT_TRUE(value.data.empty());
    RegKey read;
    ReadKey(true, HKEY_CURRENT_USER, path, kView64, Owner(), read);
    ASSERT_NE(Find(read, L"empty"), nullptr);
    EXPECT_EQ(Find(read, L"empty")->type, type);
  }
  RegCloseKey(key);
}

using NtSetValueKeyFn = NTSTATUS(NTAPI*)(HANDLE, PUNICODE_STRING, ULONG, ULONG, PVOID, ULONG);

// Writes a value under its counted name, which may hold NUL.
void SetCountedValue(HKEY key, const std::wstring& name, const std::wstring& text) {
  // RegSetValueExW ends a name at its first NUL, so the native call is used, which takes the
  // length separately. ntdll.dll is loaded in every process, so its module handle needs no loading
  // or freeing.
  auto set = reinterpret_cast<NtSetValueKeyFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey")));
  ASSERT_NE(set, nullptr);
  UNICODE_STRING counted;
  counted.Buffer = const_cast<wchar_t*>(name.data());
  // Counted in bytes without a terminator: a name of 10 characters gives 20. The string points
  // into name and is used just for the call below.
  counted.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  counted.MaximumLength = counted.Length;
  // The native call returns an NTSTATUS, where 0 is success, and not a Win32 error code.
  ASSERT_EQ(set(key, &counted, 0, REG_SZ, const_cast<wchar_t*>(text.c_str()),
                static_cast<ULONG>((text.size() + 1) * sizeof(wchar_t))),
            0);
}

TEST_F(RegLayer, AValueNameWithNulIsDeletedAndNotItsFirstPart) {
  const std::wstring path = std::wstring(kBase) + L"\\Sub2";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  // The explicit length is needed, because without it the string would end at the NUL. Three
  // characters of "Run", the NUL and six of "hidden" make 10.
  const std::wstring hidden(L"Run\0hidden", 10);
  SetCountedValue(key, hidden, L"payload.exe");
  // The decoy: code that cuts the hidden name at its NUL would read or delete this value instead.
  SetString(key, L"Run", L"innocent.exe");
  RegCloseKey(key);
  RegKey read;
  ReadKey(true, HKEY_CURRENT_USER, path, kView64, Owner(), read);
  ASSERT_NE(Find(read, hidden), nullptr) << "the whole name is read";

  RegKey change;
  change.root = reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER);
  change.path = path;
  change.view = kView64;
  change.owner = Owner();
  EXPECT_EQ(DeleteValue(change, hidden), 0);
  // The same record is filled a second time, so the check that the value is gone also relies on
  // ReadKey replacing the earlier values and not adding to them.
  ReadKey(true, HKEY_CURRENT_USER, path, kView64, Owner(), read);
  EXPECT_EQ(Find(read, hidden), nullptr) << "the named value is gone";
  EXPECT_NE(Find(read, L"Run"), nullptr) << "the value named by its first part stays";
}

}  // namespace
