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
#ifdef _WIN32
#include "detect/file_fact_prefetch_win.h"
#endif
#include "platform/md5.h"
#include "platform/text.h"
#include "detect/importance.h"
#include "example_folders.h"
#include "pe_fixtures.h"
#include "platform/debug_log.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"

// Tests how files and whole registry entries are judged, how facts about files are cached and
// learned ahead, and how serious findings are summed up. The fixture ties an embedded database,
// its loaded lists, example folders, a debug log and faked file facts into one context, and tests
// change those parts before they call the chain. Checks of content use real files in a scratch
// folder, while the other cases only name paths. The faked answers live in globals that SetUp
// clears. Where the order of steps or the use of a signer matters, the test reads the debug log
// back.
extern const unsigned char kClassifyDb[];
extern const unsigned kClassifyDb_size;

namespace {

namespace fs = std::filesystem;

// Cuts each wide character down to one byte, which is enough for the ASCII paths, reasons and
// families used here and would garble anything else.
std::string Narrow(const std::wstring& text) { return {text.begin(), text.end()}; }

// Files the fake machine says exist, and which of them carry a trusted signature by whom.
std::vector<std::wstring> g_existing;
std::vector<std::pair<std::wstring, std::wstring>> g_signed;  // path, signer name
int g_signature_calls = 0;

// Compares the spelling exactly, so a path counts as existing only if the chain asks for it in the
// same letter case as the test listed it.
bool FakeIsFile(const std::wstring& path) {
  for (const std::wstring& existing : g_existing) {
    if (existing == path) return true;
  }
  return false;
}

// Counts every question, also those answered with no, so tests can tell an answer taken from a
// cache from one that was asked for again. On a miss the signer is left untouched.
bool FakeSignature(const std::wstring& path, std::wstring& signer) {
  ++g_signature_calls;
  for (const auto& [signed_path, name] : g_signed) {
    if (signed_path == path) {
      signer = name;
      return true;
    }
  }
  return false;
}

// Gives no function for the file stamp. The tests that use a cache build their own facts with
// HostStamp as the third member.
const FileFacts kFakeFacts{FakeIsFile, FakeSignature};

// Members behind the context are meant to be changed by the tests. LoggedChecks is public because
// the free function ExpectEntry calls it from outside the class.
class ClassifyTest : public ::testing::Test {
 public:
  // The "[CHECK] ..." steps logged while `judge` runs, in order.
  template <typename Judge>
  std::vector<std::string> LoggedChecks(Judge judge) {
    fs::path log_file = folder_ / "checks.log";
    // Starting without a file keeps the steps of an earlier call out of the result, since all
    // calls in a test use the same log path.
    fs::remove(log_file);
    log_.enabled = true;
    log_.path = log_file.wstring();
    judge();
    // Logging is on only while judge runs, so calls made outside this helper add nothing to the
    // log.
    log_.enabled = false;
    std::ifstream in(log_file);
    std::vector<std::string> checks;
    for (std::string line; std::getline(in, line);) {
      auto at = line.find("[CHECK] ");
      // The marker with its trailing space is 8 characters long, so a line ending in "[CHECK]
      // SuspPath" yields "SuspPath". Whatever the log writes before the marker is dropped, and
      // lines without it are skipped.
      if (at != std::string::npos) checks.push_back(line.substr(at + 8));
    }
    return checks;
  }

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
    // The context holds pointers to the fixture's members, so a test can add processes or switch a
    // list setting after SetUp and the next call sees the change.
    context_.db = &db_;
    context_.lists = &lists_;
    context_.objects = &objects_;
    context_.system = &system_;
    context_.log = &log_;
    context_.facts = &kFakeFacts;
    // Globals outlive the fixture object. Without this reset, files, signers and the call count of
    // one test would reach into the next.
    g_existing.clear();
    g_signed.clear();
    g_signature_calls = 0;
    // Not under a folder named Temp, which the weak rules judge by itself (Windows' temp folder is).
#ifdef _WIN32
    const fs::path base = L"C:\\";
#else
    const fs::path base = fs::temp_directory_path();
#endif
    // The seed stays the same for a whole pass over the tests, so they all get the same folder
    // name and rely on TearDown to empty it between them.
    folder_ = base / ("ox-classify-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    close_signature_db(db_);
    // The overload with an error code does not throw, so a file that cannot be deleted does not
    // fail a test that has already been judged.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Replaces a file of the same name, which the cache tests use to change content. The stream is
  // closed when the function returns, so callers can read the whole file at once. It creates no
  // folders: a name with a subfolder needs that folder to exist already.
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

// Category -1 goes with process images and modules, which do not come from a registry value. Files
// named by registry values and rundll32 targets carry the category of their value.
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
  // Has a name but no path, so a registry value naming runner.exe in any folder is matched by name
  // alone.
  objects_.processes.push_back({.name = L"runner.exe"});
  // Has the right name but another folder. The case for C:\Apps\elsewhere.exe must therefore end
  // in NOTFOUND: when the running program's path is known, it has to agree.
  objects_.processes.push_back({.name = L"elsewhere.exe", .path = L"C:\\Other\\elsewhere.exe"});
  // Found in this run's quarantine list, which turns into RESIDUE in the residue pass.
  objects_.quarantine_files.push_back({.name = L"left.exe", .path = L"C:\\Apps\\left.exe"});
  // Written in another letter case than the case that looks for it, C:\Apps\old.exe, so the
  // PREVRUN hit also shows that paths are compared without regard to case.
  objects_.previous_run_files.push_back({.path = L"c:\\apps\\OLD.exe"});
  // Many rows repeat a path and change only the mode or category, because these choose which steps
  // apply. In Roaming, gooddll.dll passes as a rundll32 target or module but is SUSP PATH as a
  // registry file; goodapp.exe in C:\Windows is the reverse, passing as a registry file and
  // flagged as a rundll32 target. An unflagged row with an empty reason was cleared by a list or
  // by a system file being in place, while NOTFOUND means that no step applied.
  // C:\Trusted\black.exe shows a white-listed folder winning over a black-listed name.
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
    // Both outputs start empty for each row, so an expected empty reason really means that the
    // chain wrote none.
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
  // Preset so that the check below can tell "left alone" from "set to empty": the signature step
  // fills the owner and must not touch the reason.
  std::wstring reason = L"kept";
  EXPECT_TRUE(classify_file(context_, L"sig.exe", signed_path, owner, reason, kClassifyRegistryFile, 0, false));
  EXPECT_EQ(Narrow(owner), "Rogue Sig");
  EXPECT_EQ(Narrow(reason), "kept") << "a signature hit names the family only";

  std::wstring digest_path = WriteFile("digest.bin", {'a', 'b', 'c'});
  EXPECT_TRUE(classify_file(context_, L"digest.bin", digest_path, owner, reason, kClassifyProcessImage, -1, false));
  EXPECT_EQ(Narrow(reason), "MD5");
  EXPECT_EQ(Narrow(owner), "Rogue Md5");
  // The same file under another mode. For a process image the reason names the step, MD5; for a
  // registry file it is replaced by the family.
  EXPECT_TRUE(classify_file(context_, L"digest.bin", digest_path, owner, reason, kClassifyRegistryFile, 0, false));
  EXPECT_EQ(Narrow(reason), "Rogue Md5");

  // Category 2 skips the folder rules: the temporary folder is a suspicious one on Windows.
  std::wstring plain_path = WriteFile("plain.bin", {'a', 'b'});
  EXPECT_FALSE(classify_file(context_, L"plain.bin", plain_path, owner, reason, kClassifyRegistryFile, 2, false));
  EXPECT_EQ(Narrow(reason), "NOTFOUND");
}

// Size and last write time together decide whether a cached fact still holds. A missing or
// unreadable file gives false and leaves the stamp unfilled. The time is a raw count of the file
// clock, useful only for comparing stamps made by this same function.
bool HostStamp(const std::wstring& path, FileStamp& stamp) {
  std::error_code error;
  auto size = fs::file_size(path, error);
  if (error) return false;
  auto time = fs::last_write_time(path, error);
  if (error) return false;
  stamp.size = size;
  stamp.write_time = static_cast<std::uint64_t>(time.time_since_epoch().count());
  return true;
}

// Within a run a file's content is read once while it stays as it was; a file rewritten in the run
// (as a Delete replaces files) is read again, both ways.
TEST_F(ClassifyTest, FileFactsAreKeptPerRunUntilTheFileChanges) {
  const FileFacts facts{FakeIsFile, FakeSignature, HostStamp};
  FileFactCache cache;
  // The context now points at locals of this test, so it must not be used for judging after the
  // test body ends. TearDown does not touch it.
  context_.facts = &facts;
  context_.file_cache = &cache;
  std::wstring owner;
  std::wstring reason;
  std::wstring path = WriteFile("digest.bin", {'a', 'b', 'c'});
  EXPECT_TRUE(classify_file(context_, L"digest.bin", path, owner, reason, kClassifyProcessImage, -1, false));
  EXPECT_EQ(Narrow(reason), "MD5");
  // Each rewrite changes the length, from 3 bytes to 4 and back to 3. The stamp therefore differs
  // even if two writes fall within one tick of the file clock.
  WriteFile("digest.bin", {'a', 'b', 'c', 'd'});
  EXPECT_FALSE(classify_file(context_, L"digest.bin", path, owner, reason, kClassifyProcessImage, -1, false))
      << "the old digest was used for the rewritten file";
  WriteFile("digest.bin", {'a', 'b', 'c'});
  EXPECT_TRUE(classify_file(context_, L"digest.bin", path, owner, reason, kClassifyProcessImage, -1, false))
      << "the new content was not read again";

  // A digit-named file asks for its signature's trust: once per run for the unchanged file.
  std::wstring numbered = WriteFile("12345.exe", {'x'});
  // The name is all digits before the extension, so each pass reaches the question of trust. The
  // first pass asks and the other two must take the stored answer.
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_TRUE(classify_file(context_, L"12345.exe", numbered, owner, reason, kClassifyRegistryFile, 0, false));
    EXPECT_EQ(Narrow(reason), "ROGUE ST");
  }
  // The counter has run since the start of the test, so a total of 1 also shows that judging
  // digest.bin asked for no signature.
  EXPECT_EQ(g_signature_calls, 1);
  WriteFile("12345.exe", {'x', 'y'});
  EXPECT_TRUE(classify_file(context_, L"12345.exe", numbered, owner, reason, kClassifyRegistryFile, 0, false));
  EXPECT_EQ(g_signature_calls, 2) << "the trust of the rewritten file was taken from the old one";

  // Without a cache every question reads the file.
  context_.file_cache = nullptr;
  EXPECT_TRUE(classify_file(context_, L"12345.exe", numbered, owner, reason, kClassifyRegistryFile, 0, false));
  EXPECT_TRUE(classify_file(context_, L"12345.exe", numbered, owner, reason, kClassifyRegistryFile, 0, false));
  // Two calls so far plus one for each of the two calls without a cache gives 4.
  EXPECT_EQ(g_signature_calls, 4);
}


// What the chain would read ahead of judging: nothing for a file a white list vouches for or whose
// well-known name condemns it first; the content of anything else.
TEST_F(ClassifyTest, ContentIsReadOnlyForFilesNoListDecidesFirst) {
  struct Case {
    const wchar_t* name;
    const wchar_t* path;
    bool reads;
  };
  // The answer is a forecast made from names and folders. The faked machine has no files in this
  // test, and tool.exe still gets true, so the question does not depend on the file being there.
  const Case cases[] = {
      {L"goodapp.exe", L"C:\\Windows\\goodapp.exe", false},                // white-listed in its folder
      {L"goodapp.exe", L"C:\\Users\\u\\AppData\\Roaming\\goodapp.exe", true},  // the same name elsewhere
      {L"svchost.exe", L"C:\\Windows\\System32\\svchost.exe", false},      // the system's own, in place
      {L"svchost.exe", L"C:\\Users\\u\\svchost.exe", false},               // condemned by its name first
      {L"tool.exe", L"C:\\Program Files\\Tool\\tool.exe", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chain_reads_content(context_, c.name, c.path, kClassifyRegistryFile), c.reads) << Narrow(c.path);
  }
}

#ifdef _WIN32
// Facts learned ahead on several threads are the ones the chain then uses: the digest of the file as
// it was when it was read ahead decides, while its stamp is unchanged.
TEST_F(ClassifyTest, FactsLearnedAheadAreTheOnesTheChainUses) {
  const FileFacts facts{FakeIsFile, FakeSignature, HostStamp};
  FileFactCache cache;
  context_.facts = &facts;
  context_.file_cache = &cache;
  std::vector<FileRecord> files;
  // Six small files give the threads several tasks at once. Each content ends in its own digit, so
  // every digest is different and an answer stored under the wrong path would show in the
  // comparison below.
  for (int i = 0; i < 6; ++i) {
    std::string name = "ahead" + std::to_string(i) + ".bin";
    files.push_back(FileRecord{std::wstring(name.begin(), name.end()), WriteFile(name, {'x', std::uint8_t('0' + i)})});
  }
  std::wstring digest_path = WriteFile("digest.bin", {'a', 'b', 'c'});
  files.push_back(FileRecord{L"digest.bin", digest_path});
  // Never written to disk, to see what reading ahead does with a path that has no file.
  files.push_back(FileRecord{L"missing.bin", (folder_ / "missing.bin").wstring()});
  // The outer list has one element per registry value, so all eight files are passed here as the
  // files of a single value.
  PrefetchFileFacts(context_, {files}, kClassifyRegistryFile, kCategoryRun);
  for (const FileRecord& file : files) {
    // The cache is keyed by the path in lower case, so a lookup with the path as written would
    // miss.
    auto known = cache.files.find(to_lower(file.path));
    if (file.name == L"missing.bin") {
      // Either outcome is fine, no entry at all or an entry without a digest. What must not happen
      // is a digest marked as known for a file that could not be read.
      EXPECT_TRUE(known == cache.files.end() || !known->second.md5_known);
      continue;
    }
    ASSERT_NE(known, cache.files.end()) << Narrow(file.path);
    EXPECT_TRUE(known->second.md5_known && known->second.scan_known);
    EXPECT_EQ(known->second.md5, file_md5_hex(file.path));
  }
  // Same size, same time, other bytes: the digest read ahead still answers.
  auto written = fs::last_write_time(digest_path);
  WriteFile("digest.bin", {'x', 'y', 'z'});
  // Puts back the time read before the rewrite. With 3 bytes before and after, the stamp is
  // unchanged, so the chain has to answer from the digest of "abc" although the file now holds
  // "xyz". The MD5 reason below could not come from reading the file again.
  fs::last_write_time(digest_path, written);
  std::wstring owner;
  std::wstring reason;
  EXPECT_TRUE(classify_file(context_, L"digest.bin", digest_path, owner, reason, kClassifyProcessImage, -1, false));
  EXPECT_EQ(Narrow(reason), "MD5");
}

// Checking a signature reads the whole file again: it is learned ahead only where a rule of name
// or folder would ask it — the library rundll32 runs from an autorun entry, a program named by
// digits, a program in a suspicious folder (unless the entry is a startup-folder program, which
// that rule spares) — and the chain then uses that answer.
TEST_F(ClassifyTest, TrustIsLearnedAheadOnlyWhereARuleWouldAskIt) {
  const FileFacts facts{FakeIsFile, FakeSignature, HostStamp};
  FileFactCache cache;
  context_.facts = &facts;
  context_.file_cache = &cache;
  // WriteFile does not create folders, so this one has to exist first. Its name is what makes
  // hidden.exe a program in a suspicious folder.
  fs::create_directories(folder_ / "temp");
  const std::wstring plain = WriteFile("vendor.exe", {'p'});
  const std::wstring library = WriteFile("vendorlib.dll", {'l'});
  const std::wstring digits = WriteFile("12345.exe", {'d'});
  const std::wstring hidden = WriteFile("temp\\hidden.exe", {'h'});
  // Answers false both when the path has no entry and when the entry holds no trust, so a false
  // result does not show that the file was visited at all.
  auto trust_known = [](const FileFactCache& facts_of, const std::wstring& path) {
    auto known = facts_of.files.find(to_lower(path));
    return known != facts_of.files.end() && known->second.trust_known;
  };
  // Each inner list holds the files of one registry value, and their order matters: vendorlib.dll
  // counts as a library to be run only because rundll32.exe stands before it in the same value.
  const std::vector<std::vector<FileRecord>> run_values = {
      {FileRecord{L"vendor.exe", plain}},
      {FileRecord{L"rundll32.exe", L"C:\\Windows\\System32\\rundll32.exe"}, FileRecord{L"vendorlib.dll", library}},
      {FileRecord{L"12345.exe", digits}},
      {FileRecord{L"hidden.exe", hidden}}};
  PrefetchFileFacts(context_, run_values, kClassifyRegistryFile, kCategoryRun);
  EXPECT_FALSE(trust_known(cache, plain));
  EXPECT_TRUE(trust_known(cache, library));
  EXPECT_TRUE(trust_known(cache, digits));
  EXPECT_TRUE(trust_known(cache, hidden));
  // A file's digest and its trust are learned as two tasks, on two threads: both answers land.
  for (const std::wstring& path : {library, digits, hidden}) {
    auto known = cache.files.find(to_lower(path));
    ASSERT_NE(known, cache.files.end());
    EXPECT_TRUE(known->second.md5_known) << Narrow(path);
    EXPECT_EQ(known->second.md5, file_md5_hex(path)) << Narrow(path);
  }
  // A file whose digest is known already still has its trust learned, and keeps its digest.
  FileFactCache later_cache;
  context_.file_cache = &later_cache;
  // The library is passed under a plain program name and without rundll32 before it, so this first
  // round is there to learn its digest.
  PrefetchFileFacts(context_, {{FileRecord{L"vendor.exe", plain}}, {FileRecord{L"other.exe", library}}},
                    kClassifyRegistryFile, kCategoryStartupProgram);
  const std::wstring library_md5 = later_cache.files[to_lower(library)].md5;
  // No digest looks like this text, so finding it after the second round proves that the round did
  // not compute the digest again. The copy taken before it, checked to be non-empty, proves that
  // the first round had learned one; otherwise the index operator would simply have created an
  // entry.
  later_cache.files[to_lower(library)].md5 = L"KEPT";
  PrefetchFileFacts(context_, {{FileRecord{L"rundll32.exe", L"C:\\Windows\\System32\\rundll32.exe"},
                                FileRecord{L"vendorlib.dll", library}},
                               {FileRecord{L"12345.exe", digits}}},
                    kClassifyRegistryFile, kCategoryRun);
  EXPECT_FALSE(library_md5.empty());
  EXPECT_EQ(Narrow(later_cache.files[to_lower(library)].md5), "KEPT") << "a known digest stays";
  EXPECT_TRUE(trust_known(later_cache, library));
  EXPECT_TRUE(trust_known(later_cache, digits));

  // A new cache is needed because the first one already holds the trust of hidden.exe from the run
  // values.
  FileFactCache startup_cache;
  context_.file_cache = &startup_cache;
  PrefetchFileFacts(context_, {{FileRecord{L"hidden.exe", hidden}}, {FileRecord{L"other.exe", plain}}},
                    kClassifyRegistryFile, kCategoryStartupProgram);
  EXPECT_FALSE(trust_known(startup_cache, hidden));

  context_.file_cache = &cache;
  // The rounds of reading ahead have asked for signatures themselves, so the count is reset to see
  // only what the chain asks. The stored answer is "not signed", since no signer is listed in this
  // test, and so the digits rule still flags the file.
  g_signature_calls = 0;
  std::wstring owner;
  std::wstring reason;
  EXPECT_TRUE(classify_file(context_, L"12345.exe", digits, owner, reason, kClassifyRegistryFile, kCategoryRun, false));
  EXPECT_EQ(Narrow(reason), "ROGUE ST");
  EXPECT_EQ(g_signature_calls, 0) << "the answer learned ahead is used";
}
#endif

TEST_F(ClassifyTest, SuspiciousFoldersOfAnotherInstallationWhileItIsScanned) {
  SystemInfo other;
  other.folders[kFolderDesktop] = L"D:\\Docs\\Schreibtisch";
  context_.external_system = &other;
  std::wstring owner;
  std::wstring reason;
  const std::wstring path = L"D:\\Docs\\Schreibtisch\\x.exe";
  // Knowing the other installation's folders is not enough. The desktop on D: is not one of this
  // machine's folders, so it is not suspicious until the lists are switched to external below.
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
  // The result is not needed. This file was chosen because no step decides on it, so the chain
  // runs to its end and logs each step that applies to a rundll32 target.
  classify_file(context_, L"plain.dll", L"C:\\Apps\\plain.dll", owner, reason, kClassifyRunDllTarget, 0, false);
  std::ifstream in(log_file);
  std::vector<std::string> checks;
  for (std::string line; std::getline(in, line);) {
    auto at = line.find("[CHECK] ");
    if (at != std::string::npos) checks.push_back(line.substr(at + 8));
  }
  // Pins the order as well as the set of steps, so moving a check inside the chain fails here.
  // TrustedSigner is absent because no rule about name or folder has hit, and there is nothing for
  // a signer to overrule.
  const std::vector<std::string> expected = {"WhiteDLL",      "WellKnown",    "HijackName", "Signature",
                                             "Patterns",      "Blacklist",    "BlacklistPath", "BlacklistMD5",
                                             "MadeNumbers",   "SuspPath",     "PrevRun",    "Not found!"};
  EXPECT_EQ(checks, expected);
}

TEST(MadeOfDigits, DigitsWithOrWithoutAThreeLetterExtension) {
  // There must be at least one digit, and after a dot exactly three characters: ".exe" fails for
  // want of a digit, "1234.ex" has two characters after the dot, "12.exe5" and "123.4567" have
  // four.
  const std::vector<std::pair<const wchar_t*, bool>> cases = {
      {L"", false},          {L"12345", true},   {L"1234.exe", true}, {L"7.dll", true},
      {L"abc.exe", false},   {L"12a4", false},   {L".exe", false},    {L"12.exe5", false},
      {L"1234.ex", false},   {L"0", true},       {L"x.dll", false},   {L"123.4567", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_made_of_digits(text), expected) << Narrow(text);
}

// A flagged case with an empty list of flagged files means that the value itself was judged, by
// its name or its whole text, and not one of the files it names.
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

// Judges the entry of one case; `checks` gets the "[CHECK] ..." steps logged on the way.
void ExpectEntry(ClassifyTest& test, const ClassifyContext& context, const EntryCase& c,
                 std::vector<std::string>* checks = nullptr) {
  RegistryEntry entry;
  entry.category = c.category;
  entry.value_name = c.value_name;
  entry.value_text = c.value_text;
  // A leftover from an earlier judgement. The entry's list has to be replaced, not added to,
  // because "stale" is in none of the expected lists.
  entry.files.push_back(File(L"stale", L"stale"));
  // Judging marks the file records it flags, so it works on a copy and the shared case stays as
  // written.
  std::vector<FileRecord> files = c.files;
  bool flagged = false;
  std::vector<std::string> logged = test.LoggedChecks([&] { flagged = classify_entry(context, entry, files); });
  if (checks != nullptr) *checks = logged;
  EXPECT_EQ(flagged, c.flagged) << Narrow(c.label);
  EXPECT_EQ(Narrow(entry.reason_text), Narrow(c.reason)) << Narrow(c.label);
  std::vector<std::string> names;
  for (const FileRecord& file : entry.files) names.push_back(Narrow(file.name));
  std::vector<std::string> expected;
  for (const wchar_t* name : c.flagged_files) expected.push_back(Narrow(name));
  EXPECT_EQ(names, expected) << Narrow(c.label);
  // The mark on the passed records and the list in the entry must agree in both directions: a
  // listed file is marked, and a file that is not listed is left unmarked.
  for (const FileRecord& file : files) {
    bool listed = std::find(expected.begin(), expected.end(), Narrow(file.name)) != expected.end();
    EXPECT_EQ(file.flagged, listed) << Narrow(c.label) << ": " << Narrow(file.name);
  }
}

TEST_F(ClassifyTest, EntryIsJudgedByNameThenByTheFilesItNames) {
  const FileRecord run_dll = File(L"rundll32.exe", L"C:\\Windows\\System32\\rundll32.exe");
  const FileRecord unknown_dll = File(L"x.dll", L"C:\\Apps\\x.dll");
  // The function name after the comma in a rundll32 command also arrives as a file record. It is
  // no file and must not end up among the flagged ones.
  const FileRecord start = File(L"Start", L"Start");
  const FileRecord black = File(L"black.exe", L"C:\\Apps\\black.exe");
  const FileRecord plain = File(L"plain.exe", L"C:\\Apps\\plain.exe");
  // The name of the value is judged before its files: "12345" is flagged with no flagged file
  // although it points at black.exe, and "Good Value" clears the same file in category 0. In
  // category 1 that white list does not apply and black.exe decides. An unknown DLL behind
  // rundll32 is flagged in category 0 but not in category 1. The whole text is judged last, and
  // only if no file has settled the matter, as goodapp.exe does in the last case.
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
      // The flag says why: a white-listed folder's or a system file's family is not the reason.
      {L"rundll32 with a DLL in a white-listed folder", 0, L"NvStartup", L"RUNDLL32.EXE C:\\Trusted\\NvCpl.dll,NvStartup",
       {run_dll, File(L"NvCpl.dll", L"C:\\Trusted\\NvCpl.dll"), File(L"NvStartup", L"NvStartup")}, true,
       L"BLACKLISTDLL", {L"NvCpl.dll"}},
      {L"rundll32 with a system file in its own folder", 5, L"App", L"rundll32.exe C:\\Windows\\System32\\svchost.exe",
       {run_dll, File(L"svchost.exe", L"C:\\Windows\\System32\\svchost.exe")}, true, L"BLACKLISTDLL",
       {L"svchost.exe"}},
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
  for (const EntryCase& c : cases) ExpectEntry(*this, context_, c);
}

TEST_F(ClassifyTest, FlaggedFilesCarryWhetherTheyExistAndWhoSignedThem) {
  g_existing = {L"C:\\Apps\\black.exe"};
  g_signed = {{L"C:\\Apps\\black.exe", L"Example Signer"}};
  // The entry has no value name or text, so only the file record can lead to the flag.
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
  // Built anew because the first call has marked the old record.
  files = {File(L"black.exe", L"C:\\Apps\\black.exe")};
  ASSERT_TRUE(classify_entry(context_, entry, files));
  ASSERT_EQ(entry.files.size(), 1u);
  EXPECT_FALSE(entry.files[0].is_file);
  EXPECT_FALSE(entry.files[0].is_signed);
  EXPECT_EQ(g_signature_calls, 0);
}

constexpr const wchar_t* kListedSigner = L"Contoso Hardware Ltd";  // SIGNERS_WL, family "Contoso Drivers"
constexpr const wchar_t* kListedFamily = L"Contoso Drivers";
constexpr const char* kTrustedCheck = "TrustedSigner";

// Whether a signer vouched and whether the file is flagged are separate results. The rows for
// runner.exe and gone.exe expect both, since vouching only sets aside the weak rule and the chain
// goes on to the residue checks.
struct TrustCase {
  const wchar_t* label;
  const wchar_t* name;
  const wchar_t* path;
  ClassifyMode mode;
  std::int32_t category;
  const wchar_t* signer;  // nullptr: no trusted signature
  bool flagged;
  const wchar_t* reason;
  bool vouched;  // "[CHECK] TrustedSigner" logged
};

// A signature by a listed publisher overrules the rules that judge only where a file lies and how it
// is named; everything that knows the file itself, and the residue of earlier findings, still decides.
TEST_F(ClassifyTest, ListedSignerOverrulesOnlyTheWeakRules) {
  // This program and the earlier finding below both lie in the Roaming folder in their cases, so
  // the folder rule hits first and is overruled before the residue step gets to decide.
  objects_.processes.push_back({.name = L"runner.exe"});
  objects_.previous_run_files.push_back({.path = L"C:\\Users\\u\\AppData\\Roaming\\gone.exe"});
  // The rows for tool.exe in Roaming keep the file and vary the signer: the listed name passes in
  // either letter case, while "Contoso Hardware", a mere beginning of it, stays SUSP PATH. The
  // file with digits in a suspicious folder meets two weak rules, and the one listed signer covers
  // both.
  const TrustCase cases[] = {
      {L"suspicious folder, listed signer", L"tool.exe", L"C:\\Users\\u\\AppData\\Roaming\\tool.exe",
       kClassifyRegistryFile, 0, kListedSigner, false, L"", true},
      {L"signer in other letter case", L"tool.exe", L"C:\\Users\\u\\AppData\\Roaming\\tool.exe",
       kClassifyRegistryFile, 0, L"CONTOSO hardware LTD", false, L"", true},
      {L"suspicious folder, unsigned", L"tool.exe", L"C:\\Users\\u\\AppData\\Roaming\\tool.exe",
       kClassifyRegistryFile, 0, nullptr, true, L"SUSP PATH", false},
      {L"suspicious folder, signer not listed", L"tool.exe", L"C:\\Users\\u\\AppData\\Roaming\\tool.exe",
       kClassifyRegistryFile, 0, L"Contoso Hardware", true, L"SUSP PATH", false},
      {L"process image in a suspicious folder", L"tool.exe", L"C:\\Users\\u\\AppData\\Roaming\\tool.exe",
       kClassifyProcessImage, -1, kListedSigner, false, L"", true},
      {L"module in a suspicious folder", L"tool.dll", L"C:\\Windows\\tool.dll", kClassifyModule, -1, kListedSigner,
       false, L"", true},
      {L"rundll32 target in a suspicious folder", L"tool.dll", L"C:\\Users\\u\\AppData\\Roaming\\tool.dll",
       kClassifyRunDllTarget, 0, kListedSigner, false, L"", true},
      {L"digits, listed signer", L"12345678.exe", L"C:\\Apps\\12345678.exe", kClassifyProcessImage, -1,
       kListedSigner, false, L"", true},
      {L"digits, unsigned", L"12345678.exe", L"C:\\Apps\\12345678.exe", kClassifyProcessImage, -1, nullptr, true,
       L"ROGUE ST", false},
      {L"digits, signer not listed", L"12345678.exe", L"C:\\Apps\\12345678.exe", kClassifyProcessImage, -1,
       L"Someone Else", true, L"ROGUE ST", false},
      {L"digits in a suspicious folder, listed signer", L"12345678.exe",
       L"C:\\Users\\u\\AppData\\Roaming\\12345678.exe", kClassifyProcessImage, -1, kListedSigner, false, L"", true},
      // What knows the file decides before any signature is looked at.
      {L"black-listed name", L"black.exe", L"C:\\Users\\u\\AppData\\Roaming\\black.exe", kClassifyProcessImage, -1,
       kListedSigner, true, L"BLACKLIST", false},
      {L"name pattern", L"q123.exe", L"C:\\Users\\u\\AppData\\Roaming\\q123.exe", kClassifyProcessImage, -1,
       kListedSigner, true, L"PAT", false},
      {L"black-listed folder", L"x.exe", L"C:\\BadPath\\x.exe", kClassifyProcessImage, -1, kListedSigner, true,
       L"BLPATH", false},
      {L"system file name out of place", L"svchost.exe", L"C:\\Users\\u\\svchost.exe", kClassifyProcessImage, -1,
       kListedSigner, true, L"HJNAME", false},
      // The residue checks after the overruled rules still decide.
      {L"running program named by a value", L"runner.exe", L"C:\\Users\\u\\AppData\\Roaming\\runner.exe",
       kClassifyRegistryFile, 0, kListedSigner, true, L"RESIDUE", true},
      {L"quarantined by an earlier run", L"gone.exe", L"C:\\Users\\u\\AppData\\Roaming\\gone.exe",
       kClassifyProcessImage, -1, kListedSigner, true, L"PREVRUN", true},
      // Nothing to overrule: the signature is not even asked for.
      {L"no weak rule applies", L"plain.exe", L"C:\\Apps\\plain.exe", kClassifyProcessImage, -1, kListedSigner,
       false, L"NOTFOUND", false},
  };
  for (const TrustCase& c : cases) {
    // Each case states its own signer, so the one before must not linger: tool.exe has the same
    // path in several cases and would otherwise still be signed in the unsigned one.
    g_signed.clear();
    if (c.signer != nullptr) g_signed.push_back({c.path, c.signer});
    std::wstring owner = L"stale";
    std::wstring reason;
    bool flagged = false;
    std::vector<std::string> checks = LoggedChecks(
        [&] { flagged = classify_file(context_, c.name, c.path, owner, reason, c.mode, c.category, false); });
    EXPECT_EQ(flagged, c.flagged) << Narrow(c.label);
    EXPECT_EQ(Narrow(reason), Narrow(c.reason)) << Narrow(c.label);
    // A missing step in the log covers two situations, a signer that is not listed and a chain
    // that was decided before any signature was looked at.
    bool logged = std::find(checks.begin(), checks.end(), std::string(kTrustedCheck)) != checks.end();
    EXPECT_EQ(logged, c.vouched) << Narrow(c.label);
    // The family of the signer is expected only where vouching led to the final answer. If a later
    // step flags the file, the owner is not compared.
    if (c.vouched && !c.flagged) {
      EXPECT_EQ(Narrow(owner), Narrow(kListedFamily)) << Narrow(c.label);
    }
  }
}

// The content checks are not overruled either: a listed signer on a file with a byte signature or a
// black-listed digest.
TEST_F(ClassifyTest, ListedSignerDoesNotOverruleContent) {
  // Both names consist of digits, so the weak rule alone would be overruled by the listed signer.
  // A flag can therefore only come from the content.
  std::wstring signature_path = WriteFile("12345678.exe", Fixture64());
  std::wstring digest_path = WriteFile("87654321.bin", {'a', 'b', 'c'});
  g_signed = {{signature_path, kListedSigner}, {digest_path, kListedSigner}};
  std::wstring owner;
  std::wstring reason;
  EXPECT_TRUE(
      classify_file(context_, L"12345678.exe", signature_path, owner, reason, kClassifyProcessImage, -1, false));
  // The family is compared here instead of the reason, because a signature hit leaves the reason
  // as it was.
  EXPECT_EQ(Narrow(owner), "Rogue Sig");
  EXPECT_TRUE(classify_file(context_, L"87654321.bin", digest_path, owner, reason, kClassifyProcessImage, -1, false));
  EXPECT_EQ(Narrow(reason), "MD5");
  // The same name without the content: the listed signer overrules the digits.
  std::wstring plain_path = WriteFile("11112222.bin", {'x'});
  g_signed.push_back({plain_path, kListedSigner});
  // The counterpart to the two files above: digits and a listed signer again, but content that no
  // list knows, so the file passes.
  EXPECT_FALSE(classify_file(context_, L"11112222.bin", plain_path, owner, reason, kClassifyProcessImage, -1, false));
}

TEST_F(ClassifyTest, ListedSignerOverrulesRunDllAndWholeTextRulesOfAnEntry) {
  const FileRecord run_dll = File(L"rundll32.exe", L"C:\\Windows\\System32\\rundll32.exe");
  const FileRecord vendor_dll = File(L"NvCpl.dll", L"C:\\Trusted\\NvCpl.dll");
  const FileRecord unknown_dll = File(L"x.dll", L"C:\\Apps\\x.dll");
  const FileRecord black = File(L"black.exe", L"C:\\Apps\\black.exe");
  const FileRecord tool = File(L"tool.exe", L"C:\\Users\\u\\AppData\\Roaming\\tool.exe");
  const FileRecord start = File(L"NvStartup", L"NvStartup");
  // Adds to an entry case the files that carry a signature, as pairs of path and signer, and
  // whether the log must show that a listed signer vouched.
  struct Case {
    EntryCase entry;
    std::vector<std::pair<std::wstring, std::wstring>> signed_files;
    bool vouched;
  };
  // NvCpl.dll and x.dll are the files that the unsigned cases flag as BLACKLISTDLL. With a listed
  // signer the entry passes and the signer's family becomes its reason text. black.exe stays
  // flagged without the signer being considered, because the black list knows the file itself.
  const std::vector<Case> cases = {
      {{L"vendor DLL through rundll32, listed signer", 0, L"NvStartup",
        L"RUNDLL32.EXE C:\\Trusted\\NvCpl.dll,NvStartup", {run_dll, vendor_dll, start}, false, kListedFamily, {}},
       {{vendor_dll.path, kListedSigner}}, true},
      {{L"unknown DLL through rundll32, listed signer", 30, L"App", L"rundll32.exe C:\\Apps\\x.dll,Start",
        {run_dll, unknown_dll, start}, false, kListedFamily, {}},
       {{unknown_dll.path, kListedSigner}}, true},
      {{L"unknown DLL through rundll32, signer not listed", 0, L"App", L"rundll32.exe C:\\Apps\\x.dll,Start",
        {run_dll, unknown_dll, start}, true, L"BLACKLISTDLL", {L"x.dll"}},
       {{unknown_dll.path, L"Someone Else"}}, false},
      {{L"unknown DLL through rundll32, unsigned", 0, L"App", L"rundll32.exe C:\\Apps\\x.dll,Start",
        {run_dll, unknown_dll, start}, true, L"BLACKLISTDLL", {L"x.dll"}},
       {}, false},
      {{L"black-listed DLL through rundll32, listed signer", 0, L"App", L"rundll32.exe C:\\Apps\\black.exe",
        {run_dll, black}, true, L"Rogue Black", {L"black.exe"}},
       {{black.path, kListedSigner}}, false},
      // The file is vouched for, so the value's whole text is not judged by its folder either.
      {{L"program in a suspicious folder, listed signer", 0, L"App", L"C:\\Users\\u\\AppData\\Roaming\\tool.exe",
        {tool}, false, kListedFamily, {}},
       {{tool.path, kListedSigner}}, true},
      {{L"program in a suspicious folder, unsigned", 0, L"App", L"C:\\Users\\u\\AppData\\Roaming\\tool.exe", {tool},
        true, L"SUSP PATH", {L"tool.exe"}},
       {}, false},
  };
  for (const Case& c : cases) {
    // Replaces the whole list, so a case with no signed files starts without any.
    g_signed = c.signed_files;
    std::vector<std::string> checks;
    ExpectEntry(*this, context_, c.entry, &checks);
    bool logged = std::find(checks.begin(), checks.end(), std::string(kTrustedCheck)) != checks.end();
    EXPECT_EQ(logged, c.vouched) << Narrow(c.entry.label);
  }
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
  // Every kind appears twice except the plain entry, which adds nothing. The order gives SUSP_REG,
  // DNS and LOCKED at their first appearance, and the repeats add no further item. The mixed
  // spellings "susp path" and "Lock" show that reasons are compared without regard to case.
  objects.registry_entries = {plain, susp, dns, susp, lock, dns, lock};
  // A tag alone does not make a process serious: BLACKLIST adds nothing, and the two SUSP PATH
  // processes add a single SUSP_PROC.
  objects.processes.push_back({.tag = L"BLACKLIST"});
  objects.processes.push_back({.tag = L"SUSP PATH"});
  objects.processes.push_back({.tag = L"SUSP PATH"});
  FileRecord faked;
  // Marker 2 is what yields FAKED, since the record that has only marker 0 adds nothing.
  faked.markers = {0, 2};
  FileRecord signature_only;
  signature_only.markers = {0};
  objects.particular_files = {signature_only, faked};
  // Registry entries are reported before processes and processes before particular files, whatever
  // order the lists were filled in.
  EXPECT_EQ(Narrow(ImportanceSummary(objects)), "SUSP_REG|DNS|LOCKED|SUSP_PROC|FAKED");

  // A locked DNS entry counts as locked only: one item per entry.
  RegistryEntry locked_dns;
  locked_dns.category = 8;
  locked_dns.reason_text = L"LOCK";
  // Clears the findings from above, so the summary below can only come from the one locked entry.
  objects = {};
  objects.registry_entries = {locked_dns};
  EXPECT_EQ(Narrow(ImportanceSummary(objects)), "LOCKED");
}

}  // namespace
