// The classification chain against a small database whose every row stands for one deciding step,
// with the machine (files, running processes, earlier findings) stated by each case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/signature_db.h"
#include "db/signature_lookups.h"
#include "detect/classify.h"
#include "detect/importance.h"
#include "example_folders.h"
#include "pe_fixtures.h"
#include "platform/debug_log.h"
#include "report/scan_objects.h"

extern const unsigned char kClassifyDb[];
extern const unsigned kClassifyDb_size;

namespace {

namespace fs = std::filesystem;

std::string Narrow(const std::wstring& text) { return {text.begin(), text.end()}; }

// Files the fake machine says exist, and which of them are signed.
std::vector<std::wstring> g_existing;
int g_signature_calls = 0;

bool FakeIsFile(const std::wstring& path) {
  for (const std::wstring& existing : g_existing) {
    if (existing == path) return true;
  }
  return false;
}

bool FakeSignature(const std::wstring&, std::wstring& signer) {
  ++g_signature_calls;
  signer = L"Example Signer";
  return true;
}

const FileFacts kFakeFacts{FakeIsFile, FakeSignature};

class ClassifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_signature_db_image(db_, kClassifyDb, kClassifyDb_size, signature_db_key()));
    lists_.macros = {{L"@@WIN@@", L"C:\\Windows"},
                     {L"@@SYS32@@", L"C:\\Windows\\System32"},
                     {L"@@SYSWOW64@@", L"C:\\Windows\\SysWOW64"},
                     {L"@@APPDATA@@", L"C:\\Users\\u\\AppData\\Roaming"},
                     {L"@@LOCALAPPDATA@@", L"C:\\Users\\u\\AppData\\Local"},
                     {L"@@SYSDRV@@", L"C:"}};
    load_signatures(db_, lists_);
    load_patterns(db_, lists_);
    system_ = ExampleFolders();
    context_.db = &db_;
    context_.lists = &lists_;
    context_.objects = &objects_;
    context_.system = &system_;
    context_.log = &log_;
    context_.facts = &kFakeFacts;
    g_existing.clear();
    g_signature_calls = 0;
    folder_ = fs::temp_directory_path() / ("ox-classify-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    close_signature_db(db_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::wstring WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::path path = folder_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.wstring();
  }

  SignatureDb db_;
  PatternLists lists_;
  ScanObjects objects_;
  SystemInfo system_;
  DebugLog log_;
  ClassifyContext context_;
  fs::path folder_;
};

struct FileCase {
  const wchar_t* name;
  const wchar_t* path;
  ClassifyMode mode;
  std::int32_t category;
  bool residue_pass;
  bool flagged;
  const wchar_t* reason;
  const wchar_t* owner;  // nullptr: not compared
};

// One row per deciding step, and the orderings that matter.
TEST_F(ClassifyTest, FileChainDecidesAtTheFirstStepThatApplies) {
  objects_.processes.push_back({.name = L"runner.exe"});
  objects_.processes.push_back({.name = L"elsewhere.exe", .path = L"C:\\Other\\elsewhere.exe"});
  objects_.quarantine_files.push_back({.name = L"left.exe", .path = L"C:\\Apps\\left.exe"});
  objects_.previous_run_files.push_back({.path = L"c:\\apps\\OLD.exe"});
  const std::vector<FileCase> cases = {
      // White lists end the chain with "not malicious".
      {L"gooddll.dll", L"C:\\Users\\u\\AppData\\Roaming\\gooddll.dll", kClassifyRunDllTarget, 0, false, false,
       L"WHITELISTDLL", nullptr},
      {L"gooddll.dll", L"C:\\Users\\u\\AppData\\Roaming\\gooddll.dll", kClassifyModule, -1, false, false,
       L"WHITELISTDLL", nullptr},
      {L"gooddll.dll", L"C:\\Users\\u\\AppData\\Roaming\\gooddll.dll", kClassifyRegistryFile, 0, false, true,
       L"SUSP PATH", nullptr},
      {L"svchost.exe", L"C:\\Windows\\System32\\svchost.exe", kClassifyProcessImage, -1, false, false, L"", nullptr},
      {L"goodapp.exe", L"C:\\Windows\\goodapp.exe", kClassifyRegistryFile, 0, false, false, L"", nullptr},
      {L"goodapp.exe", L"C:\\Windows\\goodapp.exe", kClassifyRunDllTarget, 0, false, true, L"SUSP PATH", nullptr},
      {L"black.exe", L"C:\\Trusted\\black.exe", kClassifyProcessImage, -1, false, false, L"", nullptr},
      // A well-known system file outside its folders.
      {L"svchost.exe", L"C:\\Users\\u\\svchost.exe", kClassifyProcessImage, -1, false, true, L"HJNAME",
       L"Fake svchost.exe"},
      // Name patterns, black lists: the family stays the reason except for process images.
      {L"q123.exe", L"C:\\Apps\\q123.exe", kClassifyProcessImage, -1, false, true, L"PAT", L"Rogue Pat"},
      {L"q123.exe", L"C:\\Apps\\q123.exe", kClassifyRegistryFile, 0, false, true, L"Rogue Pat", L"Rogue Pat"},
      {L"black.exe", L"C:\\Apps\\black.exe", kClassifyProcessImage, -1, false, true, L"BLACKLIST", L"Rogue Black"},
      {L"black.exe", L"C:\\Apps\\black.exe", kClassifyRegistryFile, 0, false, true, L"Rogue Black", nullptr},
      {L"nameless.exe", L"C:\\Apps\\nameless.exe", kClassifyRegistryFile, 0, false, true, L"BLACKLIST", L""},
      {L"x.exe", L"C:\\BadPath\\x.exe", kClassifyProcessImage, -1, false, true, L"BLPATH", L"Rogue Path"},
      {L"x.exe", L"C:\\BadPath\\x.exe", kClassifyModule, -1, false, true, L"Rogue Path", nullptr},
      // Digits before the suspicious folder; a bare name has no folder and is not judged by digits.
      {L"12345678.exe", L"C:\\Users\\u\\AppData\\Roaming\\12345678.exe", kClassifyProcessImage, -1, false, true,
       L"ROGUE ST", nullptr},
      {L"12345678.exe", L"12345678.exe", kClassifyProcessImage, -1, false, false, L"NOTFOUND", nullptr},
      // Suspicious folders, except for the categories that live there by design.
      {L"x.exe", L"C:\\Users\\u\\AppData\\Roaming\\x.exe", kClassifyRegistryFile, 0, false, true, L"SUSP PATH",
       nullptr},
      {L"x.exe", L"C:\\Users\\u\\AppData\\Roaming\\x.exe", kClassifyRegistryFile, 2, false, false, L"NOTFOUND",
       nullptr},
      {L"x.exe", L"C:\\Users\\u\\AppData\\Roaming\\x.exe", kClassifyRegistryFile, 4, false, false, L"NOTFOUND",
       nullptr},
      {L"x.exe", L"C:\\Windows\\x.exe", kClassifyModule, -1, false, true, L"SUSP PATH", nullptr},
      // A running program named by a registry value.
      {L"runner.exe", L"C:\\Apps\\runner.exe", kClassifyRegistryFile, 0, false, true, L"RESIDUE", nullptr},
      {L"runner.exe", L"C:\\Apps\\runner.exe", kClassifyRegistryFile, 2, false, false, L"NOTFOUND", nullptr},
      {L"runner.exe", L"C:\\Apps\\runner.exe", kClassifyProcessImage, -1, false, false, L"NOTFOUND", nullptr},
      {L"elsewhere.exe", L"C:\\Apps\\elsewhere.exe", kClassifyRegistryFile, 0, false, false, L"NOTFOUND", nullptr},
      // Earlier runs' quarantine.
      {L"old.exe", L"C:\\Apps\\old.exe", kClassifyProcessImage, -1, false, true, L"PREVRUN", nullptr},
      {L"old.exe", L"C:\\Apps\\old.exe", kClassifyRegistryFile, 2, false, false, L"NOTFOUND", nullptr},
      // The residue pass: only white lists, well-known names in place, residue and "not found".
      {L"left.exe", L"C:\\Apps\\left.exe", kClassifyProcessImage, -1, true, true, L"RESIDUE", nullptr},
      {L"black.exe", L"C:\\Apps\\black.exe", kClassifyProcessImage, -1, true, false, L"NOTFOUND", nullptr},
      {L"svchost.exe", L"C:\\Users\\u\\svchost.exe", kClassifyProcessImage, -1, true, false, L"NOTFOUND", nullptr},
      {L"x.exe", L"C:\\Users\\u\\AppData\\Roaming\\x.exe", kClassifyProcessImage, -1, true, false, L"NOTFOUND",
       nullptr},
      {L"old.exe", L"C:\\Apps\\old.exe", kClassifyProcessImage, -1, true, false, L"NOTFOUND", nullptr},
      {L"gooddll.dll", L"C:\\Apps\\gooddll.dll", kClassifyModule, -1, true, false, L"WHITELISTDLL", nullptr},
      {L"plain.exe", L"C:\\Apps\\plain.exe", kClassifyProcessImage, -1, false, false, L"NOTFOUND", nullptr},
  };
  for (const FileCase& c : cases) {
    std::wstring owner;
    std::wstring reason;
    bool flagged = classify_file(context_, c.name, c.path, owner, reason, c.mode, c.category, c.residue_pass);
    std::string where = Narrow(c.path) + " mode " + std::to_string(c.mode) + " category " +
                        std::to_string(c.category) + (c.residue_pass ? " residue" : "");
    EXPECT_EQ(flagged, c.flagged) << where;
    EXPECT_EQ(Narrow(reason), Narrow(c.reason)) << where;
    if (c.owner != nullptr) {
      EXPECT_EQ(Narrow(owner), Narrow(c.owner)) << where;
    }
  }
}

// The content checks read the real file: a byte signature in a section and a listed digest.
TEST_F(ClassifyTest, FileContentDecidesBySignatureAndDigest) {
  std::wstring signed_path = WriteFile("sig.exe", Fixture64());
  std::wstring owner;
  std::wstring reason = L"kept";
  EXPECT_TRUE(classify_file(context_, L"sig.exe", signed_path, owner, reason, kClassifyRegistryFile, 0, false));
  EXPECT_EQ(Narrow(owner), "Rogue Sig");
  EXPECT_EQ(Narrow(reason), "kept") << "a signature hit names the family only";

  std::wstring digest_path = WriteFile("digest.bin", {'a', 'b', 'c'});
  EXPECT_TRUE(classify_file(context_, L"digest.bin", digest_path, owner, reason, kClassifyProcessImage, -1, false));
  EXPECT_EQ(Narrow(reason), "MD5");
  EXPECT_EQ(Narrow(owner), "Rogue Md5");
  EXPECT_TRUE(classify_file(context_, L"digest.bin", digest_path, owner, reason, kClassifyRegistryFile, 0, false));
  EXPECT_EQ(Narrow(reason), "Rogue Md5");

  // Category 2 skips the folder rules: the temporary folder is a suspicious one on Windows.
  std::wstring plain_path = WriteFile("plain.bin", {'a', 'b'});
  EXPECT_FALSE(classify_file(context_, L"plain.bin", plain_path, owner, reason, kClassifyRegistryFile, 2, false));
  EXPECT_EQ(Narrow(reason), "NOTFOUND");
}

TEST_F(ClassifyTest, SuspiciousFoldersOfAnotherInstallationWhileItIsScanned) {
  SystemInfo other;
  other.folders[kFolderDesktop] = L"D:\\Docs\\Schreibtisch";
  context_.external_system = &other;
  std::wstring owner;
  std::wstring reason;
  const std::wstring path = L"D:\\Docs\\Schreibtisch\\x.exe";
  EXPECT_FALSE(classify_file(context_, L"x.exe", path, owner, reason, kClassifyRegistryFile, 0, false));
  lists_.external = true;
  EXPECT_TRUE(classify_file(context_, L"x.exe", path, owner, reason, kClassifyRegistryFile, 0, false));
  EXPECT_EQ(Narrow(reason), "SUSP PATH");
}

TEST_F(ClassifyTest, ChecksAreLoggedInChainOrder) {
  fs::path log_file = folder_ / "debug.log";
  log_.enabled = true;
  log_.path = log_file.wstring();
  std::wstring owner;
  std::wstring reason;
  classify_file(context_, L"plain.dll", L"C:\\Apps\\plain.dll", owner, reason, kClassifyRunDllTarget, 0, false);
  std::ifstream in(log_file);
  std::vector<std::string> checks;
  for (std::string line; std::getline(in, line);) {
    auto at = line.find("[CHECK] ");
    if (at != std::string::npos) checks.push_back(line.substr(at + 8));
  }
  const std::vector<std::string> expected = {"WhiteDLL",      "WellKnown",    "HijackName", "Signature",
                                             "Patterns",      "Blacklist",    "BlacklistPath", "BlacklistMD5",
                                             "MadeNumbers",   "SuspPath",     "PrevRun",    "Not found!"};
  EXPECT_EQ(checks, expected);
}

TEST(MadeOfDigits, DigitsWithOrWithoutAThreeLetterExtension) {
  const std::vector<std::pair<const wchar_t*, bool>> cases = {
      {L"", false},          {L"12345", true},   {L"1234.exe", true}, {L"7.dll", true},
      {L"abc.exe", false},   {L"12a4", false},   {L".exe", false},    {L"12.exe5", false},
      {L"1234.ex", false},   {L"0", true},       {L"x.dll", false},   {L"123.4567", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_made_of_digits(text), expected) << Narrow(text);
}

struct EntryCase {
  const wchar_t* label;
  std::uint32_t category;
  const wchar_t* value_name;
  const wchar_t* value_text;
  std::vector<FileRecord> files;
  bool flagged;
  const wchar_t* reason;
  std::vector<const wchar_t*> flagged_files;  // names in entry.files, in order
};

FileRecord File(const wchar_t* name, const wchar_t* path) { return {.name = name, .path = path}; }

TEST_F(ClassifyTest, EntryIsJudgedByNameThenByTheFilesItNames) {
  const FileRecord run_dll = File(L"rundll32.exe", L"C:\\Windows\\System32\\rundll32.exe");
  const FileRecord unknown_dll = File(L"x.dll", L"C:\\Apps\\x.dll");
  const FileRecord start = File(L"Start", L"Start");
  const FileRecord black = File(L"black.exe", L"C:\\Apps\\black.exe");
  const FileRecord plain = File(L"plain.exe", L"C:\\Apps\\plain.exe");
  const std::vector<EntryCase> cases = {
      {L"digit value name before any file", 0, L"12345", L"C:\\Apps\\black.exe", {black}, true, L"ROGUE ST", {}},
      {L"digit value name with extension", 1, L"1234.exe", L"", {}, true, L"ROGUE ST", {}},
      {L"letters are not digits", 0, L"abc.exe", L"C:\\Apps\\plain.exe", {plain}, false, L"NOTFOUND", {}},
      {L"white-listed value name", 0, L"Good Value", L"C:\\Apps\\black.exe", {black}, false, L"Legit", {}},
      {L"white list only for its categories", 1, L"Good Value", L"C:\\Apps\\black.exe", {black}, true,
       L"Rogue Black", {L"black.exe"}},
      {L"black-listed value name", 0, L"Bad Value", L"C:\\Apps\\plain.exe", {plain}, true, L"Rogue Value", {}},
      {L"black-listed value without family", 30, L"Plain Bad", L"", {}, true, L"BLVALUE", {}},
      {L"black list only for its categories", 3, L"Bad Value", L"C:\\Apps\\plain.exe", {plain}, false, L"NOTFOUND",
       {}},
      {L"black row with folders needs a path", 0, L"Foldered Bad", L"C:\\Apps\\plain.exe", {plain}, false,
       L"NOTFOUND", {}},
      {L"flagged file", 0, L"App", L"C:\\Apps\\plain.exe C:\\Apps\\black.exe", {plain, black}, true, L"Rogue Black",
       {L"black.exe"}},
      {L"rundll32 with an unknown DLL, autorun", 0, L"App", L"rundll32.exe C:\\Apps\\x.dll,Start",
       {run_dll, unknown_dll, start}, true, L"BLACKLISTDLL", {L"x.dll"}},
      {L"rundll32 with an unknown DLL, other category", 1, L"App", L"rundll32.exe C:\\Apps\\x.dll,Start",
       {run_dll, unknown_dll, start}, false, L"NOTFOUND", {}},
      {L"rundll32 with a black-listed DLL", 1, L"App", L"rundll32.exe C:\\Apps\\black.exe",
       {run_dll, black}, true, L"Rogue Black", {L"black.exe"}},
      {L"rundll32 with a white-listed DLL", 0, L"App", L"rundll32.exe gooddll.dll,Run",
       {run_dll, File(L"gooddll.dll", L"C:\\Apps\\gooddll.dll")}, false, L"WHITELISTDLL", {}},
      {L"rundll32 alone gets no whole-text check", 0, L"App", L"C:\\Users\\u\\AppData\\Roaming\\rundll32.exe",
       {run_dll}, false, L"Legit", {}},
      {L"pcalua first is never flagged", 3, L"App", L"pcalua.exe -a C:\\Apps\\black.exe",
       {File(L"pcalua.exe", L"C:\\Windows\\System32\\pcalua.exe"), black}, false, L"NOTFOUND", {}},
      {L"pcalua only for its category", 0, L"App", L"pcalua.exe -a C:\\Apps\\black.exe",
       {File(L"pcalua.exe", L"C:\\Windows\\System32\\pcalua.exe"), black}, true, L"Rogue Black", {L"black.exe"}},
      {L"no file, whole text in a suspicious folder", 0, L"App", L"C:\\Users\\u\\AppData\\Roaming\\gone.exe /x", {},
       true, L"SUSP PATH", {}},
      {L"no file, category without the whole-text check", 2, L"App", L"C:\\Users\\u\\AppData\\Roaming\\gone.exe",
       {}, false, L"", {}},
      {L"a white-listed file blocks the whole-text check", 0, L"App",
       L"C:\\Windows\\goodapp.exe C:\\Users\\u\\AppData\\Roaming",
       {File(L"goodapp.exe", L"C:\\Windows\\goodapp.exe")}, false, L"Legit", {}},
  };
  for (const EntryCase& c : cases) {
    RegistryEntry entry;
    entry.category = c.category;
    entry.value_name = c.value_name;
    entry.value_text = c.value_text;
    entry.files.push_back(File(L"stale", L"stale"));
    std::vector<FileRecord> files = c.files;
    bool flagged = classify_entry(context_, entry, files);
    EXPECT_EQ(flagged, c.flagged) << Narrow(c.label);
    EXPECT_EQ(Narrow(entry.reason_text), Narrow(c.reason)) << Narrow(c.label);
    std::vector<std::string> names;
    for (const FileRecord& file : entry.files) names.push_back(Narrow(file.name));
    std::vector<std::string> expected;
    for (const wchar_t* name : c.flagged_files) expected.push_back(Narrow(name));
    EXPECT_EQ(names, expected) << Narrow(c.label);
    for (const FileRecord& file : files) {
      bool listed = std::find(expected.begin(), expected.end(), Narrow(file.name)) != expected.end();
      EXPECT_EQ(file.flagged, listed) << Narrow(c.label) << ": " << Narrow(file.name);
    }
  }
}

TEST_F(ClassifyTest, FlaggedFilesCarryWhetherTheyExistAndWhoSignedThem) {
  g_existing = {L"C:\\Apps\\black.exe"};
  RegistryEntry entry;
  std::vector<FileRecord> files = {File(L"black.exe", L"C:\\Apps\\black.exe")};
  ASSERT_TRUE(classify_entry(context_, entry, files));
  ASSERT_EQ(entry.files.size(), 1u);
  EXPECT_TRUE(entry.files[0].is_file);
  EXPECT_TRUE(entry.files[0].is_signed);
  EXPECT_EQ(Narrow(entry.files[0].signer), "Example Signer");

  // A file whose attributes cannot be read is flagged all the same, without a signer lookup.
  g_existing.clear();
  g_signature_calls = 0;
  files = {File(L"black.exe", L"C:\\Apps\\black.exe")};
  ASSERT_TRUE(classify_entry(context_, entry, files));
  ASSERT_EQ(entry.files.size(), 1u);
  EXPECT_FALSE(entry.files[0].is_file);
  EXPECT_FALSE(entry.files[0].is_signed);
  EXPECT_EQ(g_signature_calls, 0);
}

TEST(Importance, EachKindOfSeriousFindingOnceInTheOrderMet) {
  ScanObjects objects;
  EXPECT_EQ(Narrow(ImportanceSummary(objects)), "");
  RegistryEntry susp;
  susp.reason_text = L"susp path";
  RegistryEntry dns;
  dns.category = 8;
  RegistryEntry lock;
  lock.reason_text = L"Lock";
  RegistryEntry plain;
  plain.reason_text = L"BLACKLIST";
  objects.registry_entries = {plain, susp, dns, susp, lock, dns, lock};
  objects.processes.push_back({.tag = L"BLACKLIST"});
  objects.processes.push_back({.tag = L"SUSP PATH"});
  objects.processes.push_back({.tag = L"SUSP PATH"});
  FileRecord faked;
  faked.markers = {0, 2};
  FileRecord signature_only;
  signature_only.markers = {0};
  objects.particular_files = {signature_only, faked};
  EXPECT_EQ(Narrow(ImportanceSummary(objects)), "SUSP_REG|DNS|LOCKED|SUSP_PROC|FAKED");

  // A locked DNS entry counts as locked only: one item per entry.
  RegistryEntry locked_dns;
  locked_dns.category = 8;
  locked_dns.reason_text = L"LOCK";
  objects = {};
  objects.registry_entries = {locked_dns};
  EXPECT_EQ(Narrow(ImportanceSummary(objects)), "LOCKED");
}

}  // namespace
