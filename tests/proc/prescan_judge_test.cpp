// What the first process pass kills a process for, with the real classification chain behind it:
// the classification tests' database, and signatures stated by each case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/signature_db.h"
#include "db/signature_lookups.h"
#include "detect/classify.h"
#include "platform/debug_log.h"
#include "proc/process_judge.h"
#include "report/scan_objects.h"
#include "tests/detect/example_folders.h"

// The database image is defined in another translation unit. A const object has internal linkage
// by default in C++, so extern is needed to reach it.
extern const unsigned char kClassifyDb[];
extern const unsigned kClassifyDb_size;

namespace {

// Cuts each character to one byte, which is enough for the ASCII texts of this table and lets a
// failure print them readably.
std::string Narrow(const std::wstring& text) { return {text.begin(), text.end()}; }

// The image path and signer of the one signed file of a case.
std::wstring g_signed_path;
// The two file checks get no state argument, so the current case reaches them through these
// globals. An empty signer stands for a file without a trusted signature.
std::wstring g_signer;

// Reports each path as present, so the programs in the table need not exist on disk.
bool AnyFile(const std::wstring&) { return true; }
bool CaseSignature(const std::wstring& path, std::wstring& signer) {
  if (g_signer.empty() || path != g_signed_path) return false;
  signer = g_signer;
  return true;
}
const FileFacts kFacts{AnyFile, CaseSignature};

// Stand in for the rundll32 and module checks. Answering false flags nothing, and no case is named
// rundll32.exe or explorer.exe.
bool NoRundll32(void*, ProcessEntry&, bool) { return false; }
void NoModules(void*, ProcessEntry&, bool) {}
// The state pointer is the first member of JudgeCalls, here the ClassifyContext, so the cast has
// to match what the test puts there.
bool Classify(void* state, ProcessEntry& entry) {
  return classify_process_image(*static_cast<const ClassifyContext*>(state), entry);
}

// Path and name stay the same while the signer changes, so a different verdict can only come from
// the signature. For tool.exe, the listed signer turns a "SUSP PATH" kill into no kill, with the
// database entry's name left in tag2; an unlisted signer changes nothing.
TEST(PrescanKill, ListedPublishersAreNotKilledForTheWeakRulesAlone) {
  SignatureDb db;
  ASSERT_TRUE(open_signature_db_image(db, kClassifyDb, kClassifyDb_size, signature_db_key()));
  PatternLists lists;
  load_patterns(db, lists);
  ScanObjects objects;
  SystemInfo system = ExampleFolders();
  DebugLog log;
  ClassifyContext context;
  context.db = &db;
  context.lists = &lists;
  context.objects = &objects;
  context.system = &system;
  context.log = &log;
  context.facts = &kFacts;
  const JudgeCalls calls = {&context, NoRundll32, NoModules, Classify};
  // Each case has parent 4, not this id, which is what makes the svchost.exe row a structural hit.
  constexpr std::uint32_t kServices = 500;
  const wchar_t* const kListed = L"Contoso Hardware Ltd";

  struct Case {
    const wchar_t* name;
    const wchar_t* path;
    std::uint32_t parent;
    const wchar_t* signer;  // "": no trusted signature
    bool killed;
    const wchar_t* tag;
    const wchar_t* tag2;
  } const cases[] = {
      {L"tool.exe", L"C:\\Users\\u\\AppData\\Roaming\\tool.exe", 4, kListed, false, L"", L"Contoso Drivers"},
      {L"tool.exe", L"C:\\Users\\u\\AppData\\Roaming\\tool.exe", 4, L"", true, L"SUSP PATH", L""},
      {L"tool.exe", L"C:\\Users\\u\\AppData\\Roaming\\tool.exe", 4, L"Someone Else", true, L"SUSP PATH", L""},
      {L"12345678.exe", L"C:\\Apps\\12345678.exe", 4, kListed, false, L"", L"Contoso Drivers"},
      {L"12345678.exe", L"C:\\Apps\\12345678.exe", 4, L"", true, L"ROGUE ST", L""},
      // A black list and the structural rules still kill a listed publisher's program.
      {L"black.exe", L"C:\\Users\\u\\AppData\\Roaming\\black.exe", 4, kListed, true, L"BLACKLIST", L"Rogue Black"},
      {L"svchost.exe", L"C:\\Users\\u\\AppData\\Roaming\\svchost.exe", 4, kListed, true, L"SVCHOST", L""},
  };
  for (const Case& c : cases) {
    // Both globals have to be set before judge_process, since CaseSignature reads them during the
    // call.
    g_signed_path = c.path;
    g_signer = c.signer;
    // A new entry for each case, because the verdict is written into its tags and would carry
    // over.
    ProcessEntry entry;
    entry.name = c.name;
    entry.path = c.path;
    entry.parent_pid = c.parent;
    EXPECT_EQ(judge_process(calls, entry, kServices), c.killed) << Narrow(c.path) << " " << Narrow(c.signer);
    EXPECT_EQ(Narrow(entry.tag), Narrow(c.tag)) << Narrow(c.path) << " " << Narrow(c.signer);
    EXPECT_EQ(Narrow(entry.tag2), Narrow(c.tag2)) << Narrow(c.path) << " " << Narrow(c.signer);
  }
  close_signature_db(db);
}

}  // namespace
