// The shipped database: its rules hold, the EICAR test file is found by MD5 and by byte signature,
// and ordinary programs and names are left alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "db/byte_signature.h"
#include "db/signature_lookups.h"
#include "detect/pe_image.h"
#include "tests/db/test_db.h"

extern const unsigned char kShippedSignatureDb[];
extern const unsigned kShippedSignatureDb_size;

namespace {

// The 68-byte EICAR test file, put together at run time so that neither this source nor the test
// program holds its text in one piece (scanners on developer machines would take them away).
std::string EicarSample() {
  std::string tail = "FJDBS.TUBOEBSE.BOUJWJSVT.UFTU.GJMF\"%I,I+";
  for (char& c : tail) c = static_cast<char>(c - 1);
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + tail;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Programs that must stay clean: the system's notepad and the program itself under Wine, the test
// program on the host.
std::vector<std::wstring> CleanPrograms() {
#ifdef _WIN32
  std::vector<std::wstring> paths = {L"C:\\windows\\notepad.exe", L"C:\\windows\\system32\\notepad.exe"};
#ifdef _WIN64
  const wchar_t* program = L"\\Ostrivex64.exe";
#else
  const wchar_t* program = L"\\Ostrivex.exe";
#endif
  if (const char* app = std::getenv("OX_APP_DIR")) paths.push_back(Widen(app) + program);
  return paths;
#else
  return {L"/proc/self/exe"};
#endif
}

class ShippedDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_signature_db_image(db_, kShippedSignatureDb, kShippedSignatureDb_size, signature_db_key()));
    lists_.macros = ExampleMacros();
    load_particular_files(db_, lists_);
    load_signatures(db_, lists_);
    load_patterns(db_, lists_);
  }
  void TearDown() override { close_signature_db(db_); }

  std::int32_t Count(const std::wstring& statement) {
    if (!run_query(db_, statement) || !has_single_row(*db_.last_result)) return -1;
    return db_.last_result->columns[0].cells[0].integer;
  }

  SignatureDb db_;
  PatternLists lists_;
};

TEST_F(ShippedDb, KeepsItsRules) {
  EXPECT_GE(Count(L"select count(*) from PATTERNS_ENUM where EnumIndex<>0 and Priority is not null and URL like "
                  L"'http%' and EnumName<>''"),
            40);
  EXPECT_EQ(Count(L"select count(*) from (select EnumIndex from PATTERNS_ENUM where EnumIndex<>0 group by EnumIndex "
                  L"having count(*)>1)"),
            0);
  // The indexes the program gives fixed meanings.
  for (std::uint32_t index : {4u, 5u, 8u, 9u}) {
    EXPECT_FALSE(pattern_names_joined(db_, {index}).empty()) << index;
  }
  const std::pair<const wchar_t*, const wchar_t*> references[] = {
      {L"PATTERNS", L"Enum"},          {L"SIGNATURES", L"SigName"},      {L"HASHES_MD5", L"SigName"},
      {L"GUID_BL", L"SigName"},        {L"WINDOWS_BL", L"OwnerName"},    {L"FILES_PARTICULAR", L"OwnerName"},
      {L"FILES_WL", L"OwnerName"},     {L"FILES_BL", L"OwnerName"},      {L"FILES_WL_DLL", L"OwnerName"},
      {L"SERVICES_BL", L"OwnerName"},  {L"REG_VALUES_BL", L"OwnerName"}, {L"REG_VALUES_WL", L"OwnerName"},
      {L"FILES_BL_PATHS", L"OwnerName"}, {L"FILES_WL_PATHS", L"OwnerName"},
  };
  for (const auto& [table, column] : references) {
    EXPECT_EQ(Count(std::wstring(L"select count(*) from ") + table + L" where " + column +
                    L" not in (select Name from PATTERNS_ENUM)"),
              0)
        << testing::PrintToString(std::wstring(table));
  }
  // Every enabled row, and only those, is loaded; each is whole bytes of hexadecimal.
  EXPECT_EQ(static_cast<std::int32_t>(lists_.signatures.items.size()),
            Count(L"select count(*) from SIGNATURES where Enabled=1"));
  for (const ByteSignature& signature : lists_.signatures.items) {
    EXPECT_EQ(signature.text.size() % 2, 0u);
    EXPECT_EQ(signature.text.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);
    EXPECT_GE(signature.length, 4u);
  }
  EXPECT_FALSE(lists_.patterns.empty());
  EXPECT_FALSE(lists_.particular_files.empty());
}

// The test file is found by its digest only: a program that carries the EICAR text in its data is a
// security tool testing itself, and the pre-scan would kill it.
TEST_F(ShippedDb, FindsTheEicarFileByHashNotItsTextInsideAProgram) {
  std::string sample = EicarSample();
  ASSERT_EQ(sample.size(), 68u);
  std::string path = testing::TempDir() + "ox_eicar_sample.com";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(sample.data(), 1, sample.size(), file);
  std::fclose(file);

  std::wstring owner;
  EXPECT_TRUE(lookup_md5(db_, Widen(path), owner));
  EXPECT_EQ(owner, L"EICAR anti-malware test file");
  std::remove(path.c_str());

  EXPECT_EQ(find_signature(reinterpret_cast<const std::uint8_t*>(sample.data()), sample.size(), lists_.signatures),
            -1);
  EXPECT_EQ(pattern_index_of(db_, owner), 90);
  EXPECT_EQ(Count(L"select count(*) from SIGNATURES where SigName='Test.EICAR' and Enabled=0"), 1);

  // The same text inside the data section of an image is not a finding.
  std::vector<std::uint8_t> image(0x400, 0);
  auto put = [&image](std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(0, 0x5A4D, 2);         // "MZ"
  put(0x3C, 0x40, 4);        // NT headers at 0x40
  put(0x40, 0x4550, 4);      // "PE\0\0"
  put(0x44, 0x14C, 2);       // i386
  put(0x46, 1, 2);           // one section
  put(0x54, 224, 2);         // standard optional header: the table is at 0x40 + 248
  std::size_t section = 0x40 + 248;
  std::memcpy(&image[section], ".data", 5);
  put(section + 0x0C, 0x1000, 4);  // VirtualAddress
  put(section + 0x10, 0x200, 4);   // SizeOfRawData
  put(section + 0x14, 0x200, 4);   // PointerToRawData
  std::memcpy(&image[0x210], sample.data(), sample.size());
  PeImage pe;
  ASSERT_TRUE(pe_open_bytes(pe, image.data(), image.size()));
  std::wstring name;
  EXPECT_FALSE(scan_pe_image(pe, lists_.signatures, name)) << testing::PrintToString(name);
  pe_close(pe);
}

TEST_F(ShippedDb, LeavesCleanProgramsAlone) {
  int checked = 0;
  for (const std::wstring& path : CleanPrograms()) {
    std::FILE* probe = std::fopen(std::string(path.begin(), path.end()).c_str(), "rb");
    if (probe == nullptr) continue;  // notepad lives in one of its two folders
    std::fclose(probe);
    ++checked;
    std::wstring owner;
    EXPECT_FALSE(lookup_md5(db_, path, owner)) << testing::PrintToString(path);
    EXPECT_FALSE(scan_pe_for_signature(path, lists_.signatures, owner)) << testing::PrintToString(owner);
  }
#ifdef _WIN32
  EXPECT_GE(checked, 2);  // notepad and the program
#else
  EXPECT_EQ(checked, 1);
#endif
}

TEST_F(ShippedDb, WindowsItselfIsNotFlagged) {
  std::wstring owner;
  for (const wchar_t* name : {L"notepad.exe", L"svchost.exe", L"explorer.exe", L"ntoskrnl.exe"}) {
    std::wstring path = std::wstring(L"C:\\Windows\\System32\\") + name;
    EXPECT_FALSE(check_list(db_, lists_, ListKind::FilesBlack, name, path, owner)) << testing::PrintToString(std::wstring(name));
    EXPECT_FALSE(check_list(db_, lists_, ListKind::ParticularFiles, name, path, owner)) << testing::PrintToString(std::wstring(name));
    EXPECT_FALSE(match_pattern_list(lists_.patterns, name, owner)) << testing::PrintToString(std::wstring(name));
  }
  EXPECT_EQ(check_well_known_file(db_, lists_, L"svchost.exe", L"C:\\Windows\\System32\\svchost.exe", owner), 0);
  EXPECT_EQ(check_well_known_file(db_, lists_, L"svchost.exe", L"C:\\Users\\u\\AppData\\svchost.exe", owner), 2);
  EXPECT_TRUE(check_list(db_, lists_, ListKind::FoldersWhite, L"x.dll", L"C:\\Windows\\System32\\x.dll", owner));
  EXPECT_TRUE(check_list(db_, lists_, ListKind::FoldersWhite, L"x.dll", L"C:\\WINDOWS\\system32\\x.dll", owner));
  EXPECT_FALSE(check_list(db_, lists_, ListKind::FoldersWhite, L"x.dll", L"C:\\Windows\\Temp\\x.dll", owner));
  EXPECT_TRUE(driver_whitelisted(db_, L"NTFS.SYS"));
  EXPECT_TRUE(dns_whitelisted(db_, L"8.8.8.8, 192.168.1.1"));
  EXPECT_FALSE(dns_whitelisted(db_, L"85.255.112.1"));
  EXPECT_FALSE(lookup_window(db_, L"Untitled - Notepad", owner));
  EXPECT_FALSE(lookup_window(db_, L"System Restore", owner));  // also Windows' own tool: switched off

  // And what it is there for.
  EXPECT_TRUE(lookup_window(db_, L"XP Antivirus 2012", owner));
  EXPECT_EQ(owner, L"Rogue XP/Vista/Win7 Antivirus");
  EXPECT_TRUE(match_pattern_list(lists_.patterns, L"12345678.exe", owner));
  EXPECT_TRUE(check_list(db_, lists_, ListKind::FoldersBlack, L"x.exe", L"C:\\Program Files\\Conduit\\x.exe", owner));
  EXPECT_EQ(owner, L"Browser hijacker Conduit Search Protect");
  EXPECT_TRUE(check_list(db_, lists_, ListKind::ParticularFiles, L"12345678.exe",
                         L"C:\\Users\\u\\AppData\\Roaming\\12345678.exe", owner));
  EXPECT_TRUE(lookup_guid(db_, L"{07b18ea1-a523-4961-b6bb-170de4475cca}", owner));
}

// Common programs of per-user and vendor folders are white-listed by name in their own folders only,
// in any letter case; a white-listed system folder covers that folder and none below it.
TEST_F(ShippedDb, WhiteListsProgramsInTheirOwnFoldersOnly) {
  struct Case {
    ListKind kind;
    const wchar_t* name;
    const wchar_t* path;
    bool found;
  };
  const Case cases[] = {
      {ListKind::FilesWhite, L"chrome.exe", L"C:\\Users\\u\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe", true},
      {ListKind::FilesWhite, L"chrome.exe", L"C:\\Users\\u\\AppData\\Local\\Temp\\chrome.exe", false},
      {ListKind::FilesWhite, L"GoogleUpdate.exe", L"C:\\Users\\u\\AppData\\Local\\Google\\Update\\GoogleUpdate.exe", true},
      {ListKind::FilesWhite, L"Dropbox.exe", L"C:\\Users\\u\\AppData\\Roaming\\Dropbox\\bin\\Dropbox.exe", true},
      {ListKind::FilesWhite, L"DROPBOX.EXE", L"c:\\users\\u\\appdata\\roaming\\dropbox\\bin\\DROPBOX.EXE", true},
      {ListKind::FilesWhite, L"Dropbox.exe", L"C:\\Users\\u\\AppData\\Roaming\\Dropbox\\Dropbox.exe", false},
      {ListKind::FilesWhite, L"spotify.exe", L"C:\\Users\\u\\AppData\\Roaming\\Spotify\\spotify.exe", true},
      {ListKind::FilesWhite, L"jusched.exe", L"C:\\Program Files (x86)\\Common Files\\Java\\Java Update\\jusched.exe", true},
      {ListKind::FilesWhite, L"jusched.exe", L"C:\\Users\\u\\AppData\\Roaming\\jusched.exe", false},
      {ListKind::FilesWhite, L"Steam.exe", L"C:\\Program Files (x86)\\Steam\\Steam.exe", true},
      {ListKind::ModulesWhite, L"NvCpl.dll", L"C:\\Windows\\System32\\NvCpl.dll", true},
      {ListKind::ModulesWhite, L"LogiLDA.dll", L"C:\\Windows\\System32\\LogiLDA.dll", true},
      {ListKind::ModulesWhite, L"NvCpl.dll", L"C:\\Users\\u\\AppData\\Local\\Temp\\NvCpl.dll", false},
      {ListKind::FoldersWhite, L"x.exe", L"C:\\WINNT\\system32\\x.exe", true},
      {ListKind::FoldersWhite, L"x.exe", L"C:\\Windows\\SysWOW64\\x.exe", true},
      {ListKind::FoldersWhite, L"x.sys", L"C:\\Windows\\System32\\drivers\\x.sys", false},
      {ListKind::FoldersWhite, L"x.exe", L"C:\\WINDOWS\\system32\\config\\systemprofile\\x.exe", false},
      {ListKind::FoldersWhite, L"x.exe", L"C:\\Windows\\System32Evil\\x.exe", false},
      // What the white list no longer hides: a rootkit's driver below system32.
      {ListKind::FilesBlack, L"TDSSserv.sys", L"C:\\Windows\\System32\\drivers\\TDSSserv.sys", true},
  };
  for (const Case& c : cases) {
    std::wstring owner;
    EXPECT_EQ(check_list(db_, lists_, c.kind, c.name, c.path, owner), c.found)
        << testing::PrintToString(std::wstring(c.path));
  }
  // A localized system names its Program Files otherwise: the rows follow it.
  PatternLists localized = lists_;
  localized.macros[L"@@PROGRAMFILES@@"] = L"C:\\Programme";
  localized.macros[L"@@PROGRAMFILESX86@@"] = L"C:\\Programme (x86)";
  std::wstring vendor;
  EXPECT_TRUE(check_list(db_, localized, ListKind::FilesWhite, L"Steam.exe", L"C:\\Programme (x86)\\Steam\\Steam.exe",
                         vendor));
  EXPECT_TRUE(check_list(db_, localized, ListKind::FilesWhite, L"msseces.exe",
                         L"C:\\Programme\\Microsoft Security Client\\msseces.exe", vendor));
  EXPECT_FALSE(check_list(db_, localized, ListKind::FilesWhite, L"Steam.exe", L"C:\\Temp\\Steam\\Steam.exe", vendor));
  // A Run value name clears its entry whatever it runs: the names that malware borrows are judged by
  // the file they run instead.
  std::wstring owner;
  EXPECT_TRUE(check_list(db_, lists_, ListKind::RegValuesWhite, L"NvCplDaemon", L"", owner));
  EXPECT_FALSE(check_list(db_, lists_, ListKind::RegValuesWhite, L"Google Update", L"", owner));
  EXPECT_FALSE(check_list(db_, lists_, ListKind::RegValuesWhite, L"Skype", L"", owner));
  EXPECT_GE(Count(L"select count(*) from SIGNERS_WL where SignerName='Google Inc'"), 1);
}

// Lock-screen titles are matched whole: the pre-scan kills the owner of a listed window, and a browser
// showing a page about the locker carries the same words in its title.
TEST_F(ShippedDb, FindsLockScreensByTheirWholeTitle) {
  const std::pair<const wchar_t*, bool> titles[] = {
      {L"Bundespolizei", true},
      {L"bundespolizei", true},
      {L"Bundespolizei - Startseite - Mozilla Firefox", false},
      {L"Windows \u0437\u0430\u0431\u043b\u043e\u043a\u0438\u0440\u043e\u0432\u0430\u043d!", true},
      {L"Windows \u0437\u0430\u0431\u043b\u043e\u043a\u0438\u0440\u043e\u0432\u0430\u043d - Google Chrome", false},
  };
  for (const auto& [title, found] : titles) {
    std::wstring owner;
    EXPECT_EQ(lookup_window(db_, title, owner), found) << testing::PrintToString(std::wstring(title));
  }
  std::wstring owner;
  EXPECT_TRUE(lookup_window(db_, L"Bundeskriminalamt", owner));
  EXPECT_EQ(owner, L"Police ransomware BKA Trojan");
}

// Rootkits by the names they install under.
TEST_F(ShippedDb, FindsRootkitFilesAndServices) {
  std::wstring owner;
  EXPECT_TRUE(check_list(db_, lists_, ListKind::FilesBlack, L"syshost.exe",
                         L"C:\\Windows\\Installer\\{0A1B2C3D4E5F6071}\\syshost.exe", owner));
  EXPECT_EQ(owner, L"Rootkit Necurs");
  EXPECT_TRUE(check_list(db_, lists_, ListKind::ServicesBlack, L"syshost32", L"Path not found", owner));
  EXPECT_TRUE(check_list(db_, lists_, ListKind::FilesBlack, L"lzx32.sys", L"C:\\Windows\\System32:lzx32.sys", owner));
  EXPECT_EQ(owner, L"Rootkit Rustock");
  EXPECT_TRUE(lookup_guid(db_, L"{bee686b9-4c84-4487-9d72-9f40f051e973}", owner));
  EXPECT_EQ(owner, L"Bootkit Sinowal/Mebroot");
}

#ifdef _WIN32
TEST(ShippedDbResource, OpensFromTheProgramsResource) {
  SignatureDb db;
  ASSERT_TRUE(open_signature_db(db));
  EXPECT_EQ(db.image_size, kShippedSignatureDb_size);
  ASSERT_TRUE(run_query(db, L"select EnumName from PATTERNS_ENUM where EnumIndex=90"));
  ASSERT_TRUE(has_single_row(*db.last_result));
  EXPECT_EQ(db.last_result->columns[0].cells[0].text, L"EICAR anti-malware test file");
  close_signature_db(db);
}
#endif

}  // namespace
