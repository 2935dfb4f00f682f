// The console program's decisions: its arguments, its exit codes, the finding ids and the selection
// they make, the JSON report of hostile names and the findings kept for the next delete.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cwctype>
#include <string>
#include <vector>

#include "app/cli/cli_args.h"
#include "app/cli/cli_exit.h"
#include "app/cli/finding_ids.h"
#include "app/cli/json_report.h"
#include "app/cli/kept_findings.h"
#include "app/cli/progress_line.h"
#include "app/undo.h"
#include "kernel/kernel_info.h"
#include "platform/text.h"
#include "report/scan_objects.h"
#include "tests/app/cli_fixtures.h"

namespace {

using nlohmann::json;

// Runs each word list through ParseCliArgs and compares the command and whether an error text was
// set. The separate checks below the table look at the option values, which the table does not
// cover.
TEST(CliArgs, CommandsOptionsAndRefusals) {
  struct Case {
    std::vector<std::wstring> words;
    CliCommand command;
    // True when the error text must be set. Help and version leave it empty, even beside a word
    // that would otherwise be refused, as in "--version nonsense".
    bool refused;
  };
  // The rows fix these rules: case and order of the words do not matter, exactly one command is
  // needed, --only and --except belong to delete and exclude each other, and --force and a run
  // name belong to undo. An option without its value is refused, and so is an id list such as ",,"
  // that holds no id.
  const Case cases[] = {
      {{L"scan"}, CliCommand::kScan, false},
      {{L"SCAN", L"-NODRIVER", L"-nokill"}, CliCommand::kScan, false},
      {{L"-nokill", L"scan", L"--json", L"C:\\r.json"}, CliCommand::kScan, false},
      {{L"delete", L"--except", L"rAB,rcd"}, CliCommand::kDelete, false},
      {{L"delete", L"--only", L"r1", L"--json", L"d.json"}, CliCommand::kDelete, false},
      {{L"undo"}, CliCommand::kUndo, false},
      {{L"undo", L"OX_Run_20261217-230000", L"--FORCE"}, CliCommand::kUndo, false},
      {{L"undo", L"a", L"b"}, CliCommand::kNone, true},
      {{L"undo", L"-x"}, CliCommand::kNone, true},
      {{L"scan", L"--force"}, CliCommand::kNone, true},
      {{L"scan", L"OX_Run_1"}, CliCommand::kNone, true},
      {{L"scan", L"--help"}, CliCommand::kHelp, false},
      {{L"/?"}, CliCommand::kHelp, false},
      {{L"--version", L"nonsense"}, CliCommand::kVersion, false},
      {{}, CliCommand::kNone, true},
      {{L"-nodriver"}, CliCommand::kNone, true},
      {{L"scan", L"delete"}, CliCommand::kNone, true},
      {{L"scan", L"--json"}, CliCommand::kNone, true},
      {{L"scan", L"--json", L""}, CliCommand::kNone, true},
      {{L"scan", L"--only", L"r1"}, CliCommand::kNone, true},
      {{L"undo", L"--json", L"x"}, CliCommand::kNone, true},
      {{L"delete", L"--only", L"r1", L"--except", L"r2"}, CliCommand::kNone, true},
      {{L"delete", L"--only", L",,"}, CliCommand::kNone, true},
      {{L"delete", L"--only"}, CliCommand::kNone, true},
      {{L"delete", L"--except", L"r1", L"--except", L"r2"}, CliCommand::kNone, true},
      {{L"scan", L"--frobnicate"}, CliCommand::kNone, true},
  };
  for (const Case& c : cases) {
    std::wstring words;
    // Joined only to name the failing row in the message.
    for (const std::wstring& word : c.words) words += word + L" ";
    const CliArgs args = ParseCliArgs(c.words);
    EXPECT_EQ(args.command, c.command) << to_utf8(words);
    EXPECT_EQ(!args.error.empty(), c.refused) << to_utf8(words) << to_utf8(args.error);
  }
  // The option is matched in any case, but its value is taken as given: the path keeps its
  // capitals and its space.
  const CliArgs scan = ParseCliArgs({L"scan", L"-NoDriver", L"--json", L"C:\\out dir\\r.json"});
  EXPECT_TRUE(scan.no_driver);
  EXPECT_FALSE(scan.no_kill);
  EXPECT_EQ(scan.json_path, L"C:\\out dir\\r.json");
  // Empty pieces between commas are dropped and ids are lower-cased, so "rAB,,rcd," gives just
  // "rab" and "rcd".
  const CliArgs except = ParseCliArgs({L"delete", L"--except", L"rAB,,rcd,"});
  EXPECT_EQ(except.except, (std::vector<std::wstring>{L"rab", L"rcd"}));
  EXPECT_TRUE(except.only.empty());
  // An option may stand before the command, and the word after undo is kept unchanged as the run's
  // name, "(2)" included.
  const CliArgs undo = ParseCliArgs({L"--force", L"undo", L"OX_Run_20261217-230000(2)"});
  EXPECT_EQ(undo.run, L"OX_Run_20261217-230000(2)");
  EXPECT_TRUE(undo.force);
  // Without a name the run stays empty instead of being an error, which leaves the choice of run
  // to the caller.
  const CliArgs newest = ParseCliArgs({L"undo"});
  EXPECT_TRUE(newest.run.empty());
  EXPECT_FALSE(newest.force);
}

TEST(CliArgs, HelpNamesEveryExitCode) {
  // The searched texts for the codes include their leading spaces and the gap after the digit, so
  // a digit elsewhere in the help cannot satisfy them. Changing the layout of that list means
  // changing these texts too.
  const std::wstring help = CliHelpText(L"OstrivexCli");
  for (const wchar_t* part : {L"scan", L"delete", L"--only", L"--except", L"--json", L"-nodriver", L"-nokill",
                              L"  0  nothing found", L"  1  scan: findings", L"  2  delete: some removals failed",
                              L"  3  the run could not start", L"undo [RUN] [--force]"}) {
    EXPECT_NE(help.find(part), std::wstring::npos) << to_utf8(part);
  }
}

// Feeds the same objects to both exit code functions. A scan answers 0 or 1, for nothing found or
// something found; a delete answers 2 as well, once a removal or a backup has failed, and that
// outranks the 1 for findings.
TEST(CliExit, FindingsAndFailuresChooseTheCode) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything; whatever a
    // case needs must come through the three parameters.
    void (*make)(ScanObjects&, KernelInfo&, std::vector<std::uint32_t>&);
    int scan;
    int del;
  };
  const Case cases[] = {
      {"nothing", [](ScanObjects&, KernelInfo&, std::vector<std::uint32_t>&) {}, 0, 0},
      {"a registry entry", [](ScanObjects& o, KernelInfo&, std::vector<std::uint32_t>&) {
         o.registry_entries.push_back(MakeEntry(L"HKLM", L"", L"Run", L"a", L"DELETED"));
       }, 1, 1},
      {"an entry left unselected", [](ScanObjects& o, KernelInfo&, std::vector<std::uint32_t>&) {
         // An entry the user chose to leave is still a finding but not a failure, so delete gives
         // 1 here and not 2.
         o.registry_entries.push_back(MakeEntry(L"HKLM", L"", L"Run", L"a", L"NOT SELECTED"));
       }, 1, 1},
      {"a failed entry", [](ScanObjects& o, KernelInfo&, std::vector<std::uint32_t>&) {
         o.registry_entries.push_back(MakeEntry(L"HKLM", L"", L"Run", L"a", L"DELETED"));
         // One failed entry is enough: the DELETED one before it does not bring the code back to
         // 1. For the scan code the status makes no difference.
         o.registry_entries.push_back(MakeEntry(L"HKLM", L"", L"Run", L"b", L"ERROR [0x5]"));
       }, 1, 2},
      {"a file whose removal failed", [](ScanObjects& o, KernelInfo&, std::vector<std::uint32_t>&) {
         FileRecord file;
         file.removal_result = RemoveFailed;
         o.particular_files.push_back(file);
       }, 1, 2},
      {"a file of an entry that stayed", [](ScanObjects& o, KernelInfo&, std::vector<std::uint32_t>&) {
         RegistryEntry entry = MakeEntry(L"HKCU", L"", L"Run", L"c", L"DELETED");
         FileRecord file;
         file.removal_result = RemoveFailed;
         // The entry itself is DELETED and only its file failed, so the delete code has to look
         // into the files of each entry as well as at its status.
         entry.files.push_back(file);
         o.registry_entries.push_back(entry);
       }, 1, 2},
      {"a backup that failed the run's closing check", [](ScanObjects& o, KernelInfo&, std::vector<std::uint32_t>&) {
         o.registry_entries.push_back(MakeEntry(L"HKLM", L"", L"Run", L"a", L"DELETED"));
         // The entry was removed, but one of two backups is damaged. That alone turns 1 into 2,
         // whereas the next case, with two of two verified, stays at 1.
         o.backup_check = {true, 2, 1, {{L"C:\\q\\Run_a0.reg", BackupFault::kDamaged}}};
       }, 1, 2},
      {"every backup verified", [](ScanObjects& o, KernelInfo&, std::vector<std::uint32_t>&) {
         o.registry_entries.push_back(MakeEntry(L"HKLM", L"", L"Run", L"a", L"DELETED"));
         o.backup_check = {true, 2, 2, {}};
       }, 1, 1},
      {"a process", [](ScanObjects& o, KernelInfo&, std::vector<std::uint32_t>&) { o.processes.emplace_back(); }, 1, 1},
      {"a white-listed hook only", [](ScanObjects&, KernelInfo& k, std::vector<std::uint32_t>&) {
         HookEntry hook;
         // A white-listed hook does not count as a finding, so both codes stay 0. The next case
         // adds a hook without the mark and gets 1.
         hook.whitelisted = true;
         k.ssdt_hooks.push_back(hook);
       }, 0, 0},
      {"a hook", [](ScanObjects&, KernelInfo& k, std::vector<std::uint32_t>&) { k.irp_hooks.emplace_back(); }, 1, 1},
      {"a family (a boot sector)", [](ScanObjects&, KernelInfo&, std::vector<std::uint32_t>& f) { f.push_back(9); }, 1, 1},
  };
  for (const Case& c : cases) {
    // New objects for every case, since the lambdas only add to what they are given and would
    // otherwise pile up findings from row to row.
    ScanObjects objects;
    KernelInfo kernel;
    std::vector<std::uint32_t> families;
    c.make(objects, kernel, families);
    EXPECT_EQ(ScanExitCode(objects, &kernel, families), c.scan) << c.what;
    EXPECT_EQ(DeleteExitCode(objects, &kernel, families), c.del) << c.what;
  }
}

// Fixes the undo codes: 3 when no run was found, 2 when something stayed undone or the manifest
// could not be read in full, 1 when changes were put back, and 0 when there was nothing to put
// back.
TEST(CliExit, WhatAnUndoPutBackChoosesTheCode) {
  // Sets restored and reason separately because the code depends on both. Of the items not
  // restored, kNotChanged is no failure, since that change never happened: alone it gives 0 and
  // beside a restored item 1. kExistsNow beside a restored item gives 2.
  auto item = [](bool restored, UndoReason reason) {
    UndoItem made;
    made.restored = restored;
    made.reason = reason;
    return made;
  };
  const struct {
    const char* what;
    bool found;
    std::vector<UndoItem> items;
    int code;
    // The last three fields have defaults so that most rows can leave them out. Rows fill them by
    // position, so their order here must stay as it is.
    std::size_t bad_lines = 0;
    bool truncated = false;
    bool untrusted = false;
  } cases[] = {
      {"no such run", false, {}, 3},
      {"a run with nothing to put back", true, {}, 0},
      {"only changes that had failed", true, {item(false, UndoReason::kNotChanged)}, 0},
      {"everything put back", true, {item(true, UndoReason::kRestored), item(false, UndoReason::kNotChanged)}, 1},
      {"one left", true, {item(true, UndoReason::kRestored), item(false, UndoReason::kExistsNow)}, 2},
      {"nothing put back", true, {item(false, UndoReason::kBackupDamaged)}, 2},
      // A manifest line that cannot be read may be a change that stays undone.
      {"everything listed put back, a line unreadable", true, {item(true, UndoReason::kRestored)}, 2, 1},
      {"everything listed put back, the last line cut", true, {item(true, UndoReason::kRestored)}, 2, 0, true},
      {"nothing listed, a line unreadable", true, {}, 2, 1},
      {"a part put back, what stayed left", true, {item(true, UndoReason::kRestoredMissing)}, 1},
      {"a manifest planted by a user", false, {}, 3, 0, false, true},
  };
  for (const auto& c : cases) {
    UndoResult result;
    result.run_found = c.found;
    result.items = c.items;
    result.bad_lines = c.bad_lines;
    result.truncated = c.truncated;
    result.untrusted = c.untrusted;
    EXPECT_EQ(UndoExitCode(result), c.code) << c.what;
  }
}

TEST(FindingIds, StableDistinctAndBlindToWhatTheSelectionIgnores) {
  // The value name is all digits so that one digit can later be moved over to the key path without
  // changing the joined text.
  RegistryEntry entry = MakeEntry(L"HKLM", L"", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"12345", L"FOUND");
  const std::wstring id = FindingId(entry);
  // The letter r and 16 hexadecimal digits, which makes 17 characters.
  EXPECT_EQ(id.size(), 17u);
  EXPECT_EQ(id[0], L'r');
  // The search starts at index 1 to pass over the r. Capitals are left out of the set because ids
  // are written in lower case.
  EXPECT_EQ(id.find_first_not_of(L"0123456789abcdef", 1), std::wstring::npos) << to_utf8(id);
  // The same finding of a later run: other status, data, order, category.
  RegistryEntry later = entry;
  // None of the fields set here may enter the id. A delete run changes the status, and an id taken
  // from the scan's report has to find the same entry afterwards.
  later.status = L"DELETED";
  later.value_text = L"C:\\other.exe";
  later.category = 3;
  later.view = 0x200;
  EXPECT_EQ(FindingId(later), id);
  // Each field that the selection compares makes another id; so does moving text between fields.
  const RegistryEntry others[] = {
      MakeEntry(L"HKCU", L"", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"12345", L""),
      MakeEntry(L"HKLM", L"S-1-5-18", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"12345", L""),
      MakeEntry(L"HKLM", L"", L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", L"12345", L""),
      MakeEntry(L"HKLM", L"", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"1234", L""),
      MakeEntry(L"HKLM", L"", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run1", L"2345", L""),
  };
  // The last of these splits the same joined text differently: "Run" + "12345" and "Run1" + "2345"
  // both read "Run12345". An id made by simply joining the fields would be equal for both. The
  // empty status of these entries plays no part, as shown above.
  for (const RegistryEntry& other : others) EXPECT_NE(FindingId(other), id) << to_utf8(other.key_path + other.value_name);
}

TEST(FindingIds, SelectionOnlyExceptAndUnknownIds) {
  // Entries start out selected, and the expectations below rely on that. The calls then work on
  // the same vector one after another, so each set of flags follows from the calls before it.
  std::vector<RegistryEntry> entries = {MakeEntry(L"HKLM", L"", L"Run", L"a", L""),
                                        MakeEntry(L"HKCU", L"", L"Run", L"b", L""),
                                        MakeEntry(L"HKCU", L"", L"Run", L"c", L"")};
  const std::wstring a = FindingId(entries[0]);
  const std::wstring b = FindingId(entries[1]);
  // Reads the flags anew on each call, because it holds the entries by reference.
  auto selected = [&] {
    std::vector<bool> flags;
    for (const RegistryEntry& entry : entries) flags.push_back(entry.selected);
    return flags;
  };
  // The returned list holds the ids that matched no finding; empty means that the selection was
  // applied. With neither list given, everything is selected.
  EXPECT_TRUE(SelectFindings(entries, {}, {}).empty());
  EXPECT_EQ(selected(), (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(SelectFindings(entries, {}, {b}).empty());
  EXPECT_EQ(selected(), (std::vector<bool>{true, false, true}));
  std::wstring upper_a = a;
  for (wchar_t& c : upper_a) c = static_cast<wchar_t>(std::towupper(c));
  // With an only list, whatever is not named loses its selection: c was still selected after the
  // call before and is not any more.
  EXPECT_TRUE(SelectFindings(entries, {upper_a}, {}).empty()) << "ids are read in any case";
  EXPECT_EQ(selected(), (std::vector<bool>{true, false, false}));
  // An id of no finding refuses the whole selection and changes nothing.
  const std::vector<std::wstring> unknown = SelectFindings(entries, {}, {b, L"r0000000000000000"});
  // Only the unknown id comes back, not b, which exists. Had the known part been applied, the
  // flags would now be true, false, true; they are still those of the call before.
  EXPECT_EQ(unknown, std::vector<std::wstring>{L"r0000000000000000"});
  EXPECT_EQ(selected(), (std::vector<bool>{true, false, false}));
}

TEST(KeptFindings, RoundTripExactlyAndRefuseBrokenFiles) {
  // The list includes a value name with an unpaired surrogate. UTF-8 has no form for it, so a
  // round trip through ordinary JSON strings would lose it; the kept file holds each text as an
  // array of numbers instead.
  std::vector<RegistryEntry> entries = HostileEntries();
  const std::string kept = WriteKeptFindings(entries);
  std::optional<std::vector<RegistryEntry>> read = ReadKeptFindings(kept);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ((*read)[i].root_name, entries[i].root_name);
    EXPECT_EQ((*read)[i].user_label, entries[i].user_label);
    EXPECT_EQ((*read)[i].key_path, entries[i].key_path) << i;
    EXPECT_EQ((*read)[i].value_name, entries[i].value_name) << i << " (a lone surrogate too)";
    // A delete looks findings up by id, so an id has to survive the file unchanged. Status, data
    // and the other fields are not compared here.
    EXPECT_EQ(FindingId((*read)[i]), FindingId(entries[i]));
  }
  // No findings is a valid file: the result is an empty list, which differs from the nullopt of a
  // file that cannot be read.
  EXPECT_TRUE(ReadKeptFindings(WriteKeptFindings({}))->empty());
  // After the texts that are no JSON object at all, each row spoils one thing: the version's
  // number or type, the findings list, an entry, a missing field, or a text that is a string
  // instead of numbers. The numbers -1, 1.5 and 4294967296 cannot be characters; the last is 2^32
  // and would wrap to 0 in 32 bits. The final row is cut off in the middle.
  const char* broken[] = {
      "",
      "not json",
      "[]",
      "{\"kept_version\": 2, \"findings\": []}",
      "{\"kept_version\": \"1\", \"findings\": []}",
      "{\"kept_version\": 1}",
      "{\"kept_version\": 1, \"findings\": {}}",
      "{\"kept_version\": 1, \"findings\": [1]}",
      "{\"kept_version\": 1, \"findings\": [{\"root\": [72], \"user\": [], \"key\": []}]}",
      "{\"kept_version\": 1, \"findings\": [{\"root\": \"HKLM\", \"user\": [], \"key\": [], \"value\": []}]}",
      "{\"kept_version\": 1, \"findings\": [{\"root\": [-1], \"user\": [], \"key\": [], \"value\": []}]}",
      "{\"kept_version\": 1, \"findings\": [{\"root\": [1.5], \"user\": [], \"key\": [], \"value\": []}]}",
      "{\"kept_version\": 1, \"findings\": [{\"root\": [4294967296], \"user\": [], \"key\": [], \"value\": []}]}",
      "{\"kept_version\": 1, \"findings\": [{\"root\": [72], \"user\": [], \"key\": [], \"value\": [",
  };
  // One bad entry refuses the whole file, so a delete never works from a partial list.
  for (const char* text : broken) EXPECT_FALSE(ReadKeptFindings(text).has_value()) << text;
}

// Builds a report from the fixtures, parses it with an independent JSON parser and compares the
// fields with the objects it was made from. An escaping mistake shows up either as a parse failure
// or as a changed text.
TEST(JsonReport, HostileNamesGiveValidJsonThatGivesThemBack) {
  ScanObjects objects = HostileObjects();
  KernelInfo kernel;
  HookEntry hook;
  hook.function_name = L"NtOpen\"Process\n";
  hook.module_file = L"r\u00f6\u00f6tkit.sys";
  kernel.inline_hooks.push_back(hook);
  JsonRunFacts facts = SampleFacts();
  // The function maps a tag to a family name. An empty answer means that there is none, which the
  // report gives as null: entry 0 has the tag ROGUE and gets "Rogue AV", entry 1 has no tag.
  const std::string text = BuildJsonReport(facts, objects, &kernel, {L"Fake \"AV\""},
                                           [](const std::wstring& tag) { return tag == L"ROGUE" ? L"Rogue AV" : L""; });
  // With false as the last argument the parser throws nothing and returns a discarded value
  // instead, so the next check must come before any field is read.
  const json report = json::parse(text, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << "the report parses";
  EXPECT_EQ(report["schema_version"], kJsonSchemaVersion);
  EXPECT_EQ(report["run"]["mode"], "scan");
  EXPECT_EQ(report["families"][0], "Fake \"AV\"");
  ASSERT_EQ(report["registry"].size(), objects.registry_entries.size());
  for (std::size_t i = 0; i < objects.registry_entries.size(); ++i) {
    const RegistryEntry& entry = objects.registry_entries[i];
    const json& row = report["registry"][i];
    // Every text comes back as the UTF-8 of the program's text (an unpaired surrogate as U+FFFD).
    EXPECT_EQ(row["value"], to_utf8(entry.value_name)) << i;
    EXPECT_EQ(row["key"], to_utf8(entry.key_path)) << i;
    EXPECT_EQ(row["data"], to_utf8(entry.value_text)) << i;
    EXPECT_EQ(row["id"], to_utf8(FindingId(entry)));
  }
  EXPECT_EQ(report["registry"][0]["family"], "Rogue AV");
  EXPECT_TRUE(report["registry"][1]["family"].is_null());
  EXPECT_EQ(report["registry"][0]["backup_file"], to_utf8(objects.registry_entries[0].backup_file));
  EXPECT_TRUE(report["registry"][1]["backup_file"].is_null());
  EXPECT_EQ(report["registry"][0]["view"], "64");
  EXPECT_TRUE(report["registry"][2]["type"].is_null()) << "a key entry has no value type";
  // The loop above takes its expected texts from to_utf8, so here the bytes EF BF BD, the UTF-8
  // form of U+FFFD, are looked for directly.
  const std::string lone = report["registry"][3]["value"];
  EXPECT_NE(lone.find("\xEF\xBF\xBD"), std::string::npos) << "the lone surrogate became U+FFFD";
  // The files: the particular one, then the quarantine queue with its copy's full path.
  ASSERT_EQ(report["files"].size(), 2u);
  EXPECT_EQ(report["files"][0]["source"], "particular");
  EXPECT_TRUE(report["files"][0]["quarantine_copy"].is_null());
  // The path is joined from the folder of the run facts and the name inside the quarantine, which
  // ends in "(2).vir" here and differs from the file's own name.
  EXPECT_EQ(report["files"][1]["quarantine_copy"],
            to_utf8(facts.quarantine_folder + L"\\" + objects.quarantine_files[0].quarantine_name));
  EXPECT_EQ(report["files"][1]["path"], to_utf8(objects.quarantine_files[0].path));
  EXPECT_EQ(report["hooks"][0]["table"], "inline");
  EXPECT_EQ(report["hooks"][0]["function"], "NtOpen\"Process\n");
  EXPECT_EQ(report["processes"][0]["kind"], "module");
  // Only the drives that were read.
  ASSERT_EQ(report["boot_sectors"].size(), 1u);
  // The list has one row, at index 0, but the row must name drive 1, the only one the fixture
  // marks as present.
  EXPECT_EQ(report["boot_sectors"][0]["drive"], 1);
  EXPECT_TRUE(report["boot_sectors"][0]["infected"]);
}

TEST(JsonReport, AnEmptyRunHasEmptyLists) {
  // No kernel information and no family lookup are given: both may be null, and the report must
  // still be complete.
  const std::string text = BuildJsonReport(SampleFacts(), ScanObjects{}, nullptr, {}, nullptr);
  const json report = json::parse(text, nullptr, false);
  ASSERT_TRUE(report.is_object());
  // Each list must be present as an empty array, neither null nor left out, so a reader can loop
  // over it without asking first.
  for (const char* list : {"families", "processes", "windows", "registry", "files", "hooks", "boot_sectors"}) {
    EXPECT_TRUE(report[list].is_array() && report[list].empty()) << list;
  }
  EXPECT_TRUE(report["hosts"]["backup"].is_null());
}

TEST(ProgressLine, SectionsAndPercent) {
  struct Case {
    const wchar_t* status;
    const wchar_t* section;
  };
  // The section is the status without its leading line breaks and tabs, cut before the dots, the
  // arrow or the exclamation mark. So "\tChecking services ->\tW32Time" gives "Checking services",
  // and the line does not change with every item checked.
  const Case cases[] = {
      {L"\n\tSearching for RUN...", L"Searching for RUN"},
      {L"\n\tChecking processes... ->\t\tservices.exe", L"Checking processes"},
      {L"\tChecking services ->\tW32Time", L"Checking services"},
      {L"\n\tDriver loaded!", L"Driver loaded"},
      {L"Scan finished", L"Scan finished"},
      {L"\n\t", L""},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressSection(c.status), c.section) << to_utf8(c.status);
  // 19 of 38 is 50. A count beyond the total, 40 of 38, is held at 100, and a total of 0 gives 0
  // instead of a division by zero.
  EXPECT_EQ(ProgressPercent(0, 38), 0u);
  EXPECT_EQ(ProgressPercent(19, 38), 50u);
  EXPECT_EQ(ProgressPercent(40, 38), 100u);
  EXPECT_EQ(ProgressPercent(3, 0), 0u);
  // The number is padded to three places, so "[  7%]" and "[100%]" are equally wide. An empty
  // section leaves no space behind the bracket.
  EXPECT_EQ(ProgressLine(7, L"Searching for RUN"), L"[  7%] Searching for RUN");
  EXPECT_EQ(ProgressLine(100, L""), L"[100%]");
}

}  // namespace
