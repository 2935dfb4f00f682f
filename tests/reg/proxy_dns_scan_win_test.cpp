// The proxy and DNS checks against the prefix's registry and a profile folder of Firefox: Scan
// lists, Delete points to the fix mode and changes nothing, the fix modes remove (with backups)
// whatever the rows' check boxes say.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reg/network_settings_win.h"
#include "reg/proxy_dns_scan_win.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/scan_context_win.h"

namespace {

const wchar_t* kInternetSettings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t* kTestParameters = L"Software\\OstrivexTests\\Tcpip\\Parameters";

bool WriteString(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != 0) {
    return false;
  }
  LONG result = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

bool WriteDword(HKEY root, const std::wstring& path, const std::wstring& name, DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != 0) {
    return false;
  }
  LONG result = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

std::optional<std::wstring> ReadValue(HKEY root, const std::wstring& path, const std::wstring& name) {
  return ReadValueAsText(root, path, name);
}

void DeleteValue(HKEY root, const std::wstring& path, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name.c_str());
  RegCloseKey(key);
}

std::string ReadBytes(const std::wstring& path) { return ReadFileBytes(path); }

void WriteBytes(const std::wstring& path, const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(path, bytes)); }

std::vector<std::wstring> Statuses(const ScanObjects& objects) {
  std::vector<std::wstring> statuses;
  for (const RegistryEntry& entry : objects.registry_entries) statuses.push_back(entry.status);
  return statuses;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class NetworkSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    test_.system.quarantine_folder = FreshFolder(L"network-quarantine");
    ASSERT_TRUE(OpenTestDatabase(test_));
  }
  // A run in the given mode over the same store, as the window runs one: the selection backup of
  // the previous rows, every row unchecked, which the fix modes do not ask.
  void NextRun(std::uint32_t mode) {
    objects_.selection_backup = objects_.registry_entries;
    for (RegistryEntry& entry : objects_.selection_backup) entry.selected = false;
    objects_.registry_entries.clear();
    test_.shown.registry_lists.clear();
    scan_.mode = mode;
    scan_.delete_mode = mode != 1;
  }
  std::size_t BackupsWritten() const { return CountFiles(test_.system.quarantine_folder, L"*.reg"); }

  TestScan test_;
  ScanContext& scan_ = test_.scan;
  ScanObjects& objects_ = test_.objects;
};

class InternetExplorerProxy : public NetworkSettings {
 protected:
  void SetUp() override {
    NetworkSettings::SetUp();
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      for (const wchar_t* name : {L"ProxyServer", L"ProxyEnable", L"ProxyOverride"}) {
        prior_.push_back({root, name, ReadValue(root, kInternetSettings, name)});
      }
    }
  }
  void TearDown() override {
    for (const Prior& prior : prior_) {
      DeleteValue(prior.root, kInternetSettings, prior.name);
      if (!prior.value) continue;
      if (prior.name == L"ProxyEnable") {
        WriteDword(prior.root, kInternetSettings, prior.name, std::stoul(*prior.value));
      } else {
        WriteString(prior.root, kInternetSettings, prior.name, *prior.value);
      }
    }
  }
  void CheckBoth() {
    CheckIeProxy(HKEY_CURRENT_USER, scan_);
    CheckIeProxy(HKEY_LOCAL_MACHINE, scan_);
  }

  struct Prior {
    HKEY root;
    std::wstring name;
    std::optional<std::wstring> value;
  };
  std::vector<Prior> prior_;
};

// A proxy set for the user and the machine: Scan lists both values of both in the proxy list;
// Delete lists them pointing to the fix and leaves them; the proxy fix deletes the server, turns
// the proxy off and keeps the exception list, though every row was left unchecked.
TEST_F(InternetExplorerProxy, ScanListsDeletePointsToTheFixAndTheFixRemoves) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    ASSERT_TRUE(WriteString(root, kInternetSettings, L"ProxyServer", L"10.66.0.1:8080"));
    ASSERT_TRUE(WriteDword(root, kInternetSettings, L"ProxyEnable", 1));
    ASSERT_TRUE(WriteString(root, kInternetSettings, L"ProxyOverride", L"<local>"));
  }
  scan_.mode = 1;
  CheckBoth();
  ASSERT_EQ(objects_.registry_entries.size(), 4u);
  for (const RegistryEntry& entry : objects_.registry_entries) {
    EXPECT_EQ(entry.tag, L"PROXY IE");
    EXPECT_EQ(entry.category, kCategoryProxyIe);
    EXPECT_EQ(entry.status, L"FOUND");
  }
  EXPECT_EQ(test_.shown.registry_lists, std::vector<RegistryListChoice>(4, RegistryListChoice::kProxy));

  NextRun(2);
  CheckBoth();
  EXPECT_EQ(Statuses(objects_), std::vector<std::wstring>(4, L"NOT REMOVED, USE PROXYFIX"));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer"), L"10.66.0.1:8080");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kInternetSettings, L"ProxyEnable"), L"1");
  EXPECT_EQ(BackupsWritten(), 0u);

  NextRun(kModeProxyFix);
  CheckBoth();
  std::vector<std::wstring> statuses = Statuses(objects_);
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses[0], L"DELETED");
  EXPECT_EQ(statuses[1].rfind(L"REPLACED", 0), 0u) << Narrow(statuses[1]);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    EXPECT_EQ(ReadValue(root, kInternetSettings, L"ProxyServer"), std::nullopt);
    EXPECT_EQ(ReadValue(root, kInternetSettings, L"ProxyEnable"), L"0");
    EXPECT_EQ(ReadValue(root, kInternetSettings, L"ProxyOverride"), L"<local>");
  }
  EXPECT_EQ(BackupsWritten(), 4u) << "one backup per change";
}

// A proxy turned off, or no proxy at all, is no finding.
TEST_F(InternetExplorerProxy, NoProxyInUseIsNoFinding) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    DeleteValue(root, kInternetSettings, L"ProxyServer");
    ASSERT_TRUE(WriteDword(root, kInternetSettings, L"ProxyEnable", 0));
  }
  scan_.mode = 1;
  CheckBoth();
  EXPECT_TRUE(objects_.registry_entries.empty());
}

const char kProxyPrefs[] =
    "// Mozilla User Preferences\r\n"
    "\r\n"
    "user_pref(\"browser.startup.homepage\", \"about:home\");\r\n"
    "user_pref(\"network.proxy.http\", \"10.0.0.5\");\r\n"
    "user_pref(\"network.proxy.http_port\", 3128);\r\n"
    "user_pref(\"network.proxy.no_proxies_on\", \"localhost\");\r\n"
    "user_pref(\"network.proxy.type\", 1);\r\n";
const char kCleanPrefs[] =
    "user_pref(\"network.proxy.http\", \"10.0.0.9\");\n"
    "user_pref(\"network.proxy.type\", 0);\n";

class FirefoxProfiles : public NetworkSettings {
 protected:
  void SetUp() override {
    NetworkSettings::SetUp();
    profiles_ = test_.system.folders[kFolderAppData] + L"\\Mozilla\\Firefox\\Profiles";
    proxied_ = profiles_ + L"\\k3x9q2ab.default";
    clean_ = profiles_ + L"\\p0c7d1ee.work";
    MakeFolders(proxied_);
    MakeFolders(clean_);
    WriteBytes(proxied_ + L"\\prefs.js", kProxyPrefs);
    WriteBytes(clean_ + L"\\prefs.js", kCleanPrefs);
  }
  void TearDown() override {
    DeleteFileW((proxied_ + L"\\prefs.js").c_str());
    DeleteFileW((clean_ + L"\\prefs.js").c_str());
  }
  std::wstring profiles_, proxied_, clean_;
};

// The profile whose proxy is in use is listed with its port and address; the fix drops exactly the
// three proxy lines, writes LF line ends and keeps the original in the quarantine folder; the other
// profile is not touched.
TEST_F(FirefoxProfiles, ProfileWithManualProxyIsListedAndFixed) {
  scan_.mode = 1;
  CheckFirefoxProxy(scan_);
  ASSERT_EQ(objects_.registry_entries.size(), 1u);
  const RegistryEntry& found = objects_.registry_entries.front();
  EXPECT_EQ(found.tag, L"PROXY FF");
  EXPECT_EQ(found.category, kCategoryProxyFirefox);
  EXPECT_EQ(found.key_path, proxied_);
  EXPECT_EQ(found.value_name, L"3128");
  EXPECT_EQ(found.value_text, L"10.0.0.5");
  EXPECT_EQ(found.status, L"FOUND");
  EXPECT_EQ(test_.shown.registry_lists, std::vector<RegistryListChoice>{RegistryListChoice::kProxy});

  NextRun(2);
  CheckFirefoxProxy(scan_);
  EXPECT_EQ(Statuses(objects_), std::vector<std::wstring>{L"NOT REMOVED, USE PROXYFIX"});
  EXPECT_EQ(ReadBytes(proxied_ + L"\\prefs.js"), kProxyPrefs);

  NextRun(kModeProxyFix);
  FixProxySettings(scan_);
  EXPECT_EQ(Statuses(objects_).back(), L"DELETED");
  EXPECT_EQ(ReadBytes(proxied_ + L"\\prefs.js"),
            "// Mozilla User Preferences\n"
            "\n"
            "user_pref(\"browser.startup.homepage\", \"about:home\");\n"
            "user_pref(\"network.proxy.no_proxies_on\", \"localhost\");\n");
  EXPECT_EQ(ReadBytes(test_.system.quarantine_folder + L"\\prefs_k3x9q2ab.default.js"), kProxyPrefs)
      << "the original is kept byte for byte";
  EXPECT_EQ(ReadBytes(clean_ + L"\\prefs.js"), kCleanPrefs);
}

// Without a place to keep the original the file is not rewritten, and the row says so.
TEST_F(FirefoxProfiles, FixKeepsTheFileWhenItsOriginalCannotBeKept) {
  NextRun(kModeProxyFix);
  test_.system.quarantine_folder = L"C:\\ox-tests\\no-such-folder\\OX_Quarantine";
  CheckFirefoxProxy(scan_);
  EXPECT_EQ(Statuses(objects_), std::vector<std::wstring>{L"ERROR"});
  EXPECT_EQ(ReadBytes(proxied_ + L"\\prefs.js"), kProxyPrefs);
}

class DnsServers : public NetworkSettings {
 protected:
  void SetUp() override {
    NetworkSettings::SetUp();
    DeleteKeyInView(HKEY_LOCAL_MACHINE, L"Software\\OstrivexTests", KEY_WOW64_64KEY);
    const std::wstring interfaces = std::wstring(kTestParameters) + L"\\Interfaces";
    ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kTestParameters, L"NameServer", L"8.8.8.8"));
    ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kTestParameters, L"DhcpNameServer", L"93.184.216.34"));
    bad_ = interfaces + L"\\{6F2C1E0A-4B1D-4C39-9D7E-1A2B3C4D5E01}";
    mixed_ = interfaces + L"\\{6F2C1E0A-4B1D-4C39-9D7E-1A2B3C4D5E02}";
    empty_ = interfaces + L"\\{6F2C1E0A-4B1D-4C39-9D7E-1A2B3C4D5E03}";
    ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, bad_, L"NameServer", L"85.255.112.10"));
    ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, mixed_, L"NameServer", L"8.8.8.8,85.255.112.20"));
    ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, mixed_, L"DhcpNameServer", L"85.255.112.30"));
    ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, empty_, L"NameServer", L""));
  }
  void TearDown() override { DeleteKeyInView(HKEY_LOCAL_MACHINE, L"Software\\OstrivexTests", KEY_WOW64_64KEY); }
  std::set<std::wstring> FlaggedKeys() const {
    std::set<std::wstring> keys;
    for (const RegistryEntry& entry : objects_.registry_entries) keys.insert(entry.key_path);
    return keys;
  }
  std::wstring bad_, mixed_, empty_;
};

// A server no list vouches for is listed, also as the second of two; white-listed servers, the
// servers DHCP handed out and an empty value are not. Delete points to the fix; the fix empties the
// two values after their backups and leaves everything else.
TEST_F(DnsServers, ServersNoListVouchesForAreListedAndEmptiedByTheFix) {
  scan_.mode = 1;
  ScanDnsServers(kTestParameters, scan_);
  EXPECT_EQ(FlaggedKeys(), (std::set<std::wstring>{bad_, mixed_}));
  for (const RegistryEntry& entry : objects_.registry_entries) {
    EXPECT_EQ(entry.tag, L"DNS");
    EXPECT_EQ(entry.category, kCategoryDns);
    EXPECT_EQ(entry.value_name, L"NameServer");
    EXPECT_EQ(entry.status, L"FOUND");
  }
  EXPECT_EQ(test_.shown.registry_lists, std::vector<RegistryListChoice>(2, RegistryListChoice::kDns));

  NextRun(2);
  ScanDnsServers(kTestParameters, scan_);
  EXPECT_EQ(Statuses(objects_), std::vector<std::wstring>(2, L"NOT REMOVED, USE DNSFIX"));
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, bad_, L"NameServer"), L"85.255.112.10");
  EXPECT_EQ(BackupsWritten(), 0u);

  NextRun(kModeDnsFix);
  FixDnsSettings(scan_, kTestParameters);
  EXPECT_EQ(FlaggedKeys(), (std::set<std::wstring>{bad_, mixed_}));
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, bad_, L"NameServer"), L"");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, mixed_, L"NameServer"), L"");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kTestParameters, L"NameServer"), L"8.8.8.8");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kTestParameters, L"DhcpNameServer"), L"93.184.216.34");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, mixed_, L"DhcpNameServer"), L"85.255.112.30");
  EXPECT_EQ(BackupsWritten(), 2u);
}

// A control set or interface list that does not exist gives nothing.
TEST_F(DnsServers, MissingKeysGiveNothing) {
  scan_.mode = kModeDnsFix;
  scan_.delete_mode = true;
  ScanDnsServers(L"Software\\OstrivexTests\\NoSuchControlSet\\Parameters", scan_);
  EXPECT_TRUE(objects_.registry_entries.empty());
}

}  // namespace
