/*
 * Drives the console program's scan, delete and undo without a window. Scan and delete first rule
 * out what would make the run useless, then point the worker parameters at a console sink and run
 * the pre-scan followed by the whole mode on the calling thread. The two commands are linked by a
 * file in the quarantine folder: scan writes its registry findings there, and delete reads them
 * back, narrows them to the chosen ids and removes the file afterwards. Undo needs no worker
 * parameters and works from the quarantine folder alone, printing one line for each item.
 */
#include "app/cli/cli_run_win.h"

#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context_win.h"
#include "app/cli/cli_args.h"
#include "app/cli/cli_exit.h"
#include "app/cli/console_sink_win.h"
#include "app/cli/finding_ids.h"
#include "app/cli/json_report.h"
#include "app/cli/kept_findings.h"
#include "app/prescan_win.h"
#include "app/undo_win.h"
#include "app/scan_sequence_win.h"
#include "app/security_journal_win.h"
#include "app/worker_context_win.h"
#include "app/workers_win.h"
#include "db/signature_lookups.h"
#include "detect/classify.h"
#include "platform/handles_win.h"
#include "platform/string_table_win.h"
#include "platform/system_info_win.h"
#include "platform/text_file_win.h"
#include "report/report_file.h"
#include "report/report_format.h"
#include "report/scan_objects.h"

namespace {

// The steps of a mode as the window's bar counts them: the sequence's, then the three of its tail.
constexpr std::uint32_t kModeSteps = kScanSequenceSteps + 3;

void Say(const std::wstring& text) { WriteConsoleText(false, text + L"\n"); }

// Scan writes this file and delete reads and removes it, so both must get the path from here.
std::wstring KeptFindingsPath(const AppContext& context) {
  return context.system.quarantine_folder + L"\\" + kKeptFindingsFile;
}

// Creates (truncates) the file and writes the bytes; false when either fails.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && WriteWholeFile(file.get(), bytes);
}

// The JSON file is tried before the run, so that a scan is not wasted on a path that cannot take it.
bool JsonPathWritable(const CliArgs& args) {
  if (args.json_path.empty()) return true;
  // CREATE_ALWAYS empties a file that is already there, so an earlier report at this path is gone
  // once the check has passed, even before the new one is written.
  Handle file(CreateFileW(args.json_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  if (file) return true;
  Say(L"cannot write the JSON report: " + args.json_path);
  return false;
}

void PreScan(WorkerParams& params, ConsoleProgress& progress) {
  AppContext& context = *params.context;
  // Both phases are handed the same progress object; each resets it and sets its own total, so the
  // count starts again from zero.
  progress = ConsoleProgress{};
  progress.total = kPreScanSteps;
  context.log.Write(L"***** PreScan *****");
  ScanContext scan = MakeScanContext(params);
  RunPreScanScans(params, scan);
  SinkStep(scan);
  LoadPreviousRuns(context, *params.objects);
  SinkStep(scan);
  // The window's texts for these ends speak of its buttons and check boxes.
  SinkStatus(scan, L"Pre-scan finished");
  context.log.Write(L"***** PreScan OK *****");
}

// The Scan or Delete mode of the window program from its clearing on, without its list views.
void WholeMode(WorkerParams& params, ConsoleProgress& progress, bool delete_mode) {
  AppContext& context = *params.context;
  progress = ConsoleProgress{};
  progress.total = kModeSteps;
  context.log.Write(delete_mode ? L"********* Delete Mode *********" : L"********* Scan Mode *********");
  context.log.Write(L"Clear Objects");
  if (delete_mode) {
    params.objects->ClearForDelete(context.detected_families);
  } else {
    params.objects->ClearForScan(context.detected_families);
  }
  context.delete_mode = delete_mode;
  // Must be set before the manifest scope below is opened, which is given the mode.
  context.mode = delete_mode ? 2 : 1;
  ScanContext scan = MakeScanContext(params);
  ModeRunState run;
  AttachModeRunState(scan, run);
  {
    // A Delete lists every change it makes, with its backup, for undo, as the window program's does.
    std::optional<RunManifestScope> manifest;
    // Declared after the manifest so that it is destroyed first: the journal ends while the
    // manifest it was given is still open. In a scan both stay empty and no change is recorded.
    std::optional<KeySecurityJournalScope> journal;
    if (delete_mode) {
      manifest.emplace(context.manifest, context.system.quarantine_folder, context.mode, context.version, &context.log);
      journal.emplace(context.manifest);
    }
    RunScanners(params, scan);
    SinkStep(scan);
    WriteScanReport(params, scan);
  }
  // The block above has closed, so in a delete the manifest and journal scopes have ended and the
  // list of changes no longer grows when the report is finished.
  FinishModeReport(params);
  if (delete_mode) context.items_deleted = true;
  SinkStatus(scan, delete_mode ? L"Deletion finished" : L"Scan finished");
  context.log.Write(delete_mode ? L"********* Delete Mode OK *********" : L"********* Scan Mode OK *********");
}

std::wstring LocalTimeText() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  wchar_t text[32] = {};
  // Local time with zero-padded fields and no zone offset; its 19 characters and the terminator
  // fit the buffer of 32.
  std::swprintf(text, 32, L"%04u-%02u-%02uT%02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond);
  return text;
}

std::wstring ProgramName() {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // GetModuleFileNameW returns the buffer size when it had to cut the path, so a length of
  // MAX_PATH is treated as a failure and not as a name.
  if (length == 0 || length >= MAX_PATH) return L"";
  std::wstring full(path, length);
  std::size_t slash = full.find_last_of(L"\\/");
  // For C:\Tools\scan.exe the last separator is at index 8, and the name is taken from index 9 on.
  return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

std::string JsonOfRun(WorkerParams& params, const CliArgs& args, bool delete_mode) {
  AppContext& context = *params.context;
  JsonRunFacts facts;
  facts.program = ProgramName();
  facts.version = context.version;
  facts.build_date = kBuildDate;
  facts.x64_process = context.system.is_x64_process;
  std::uint32_t os_id = context.system.os_id;
  facts.os = OsDescription(os_id);
  facts.user = context.system.user_name;
  facts.is_admin = context.system.is_admin;
  facts.safe_boot = context.system.safe_boot;
  facts.mode = delete_mode ? L"delete" : L"scan";
  facts.time = LocalTimeText();
  facts.no_driver = args.no_driver;
  facts.no_kill = args.no_kill;
  // This tells whether the driver is really loaded, while no_driver above only repeats the switch;
  // a run can have neither.
  facts.driver_loaded = context.driver.loaded;
  facts.quarantine_folder = context.system.quarantine_folder;
  facts.report_file = CurrentReportPath(params.reports);
  SignatureDb& db = context.signature_db;
  std::vector<std::wstring> families;
  // Each family is looked up by itself, so the report gets one list element for each detected
  // family and not one joined text.
  for (std::uint32_t family : context.detected_families) families.push_back(pattern_names_joined(db, {family}));
  // An empty tag and a tag the database does not know both give an empty family name. The lambda
  // holds the database by reference, which is enough because it is used only within this function.
  const FamilyOfTag family_of = [&db](const std::wstring& tag) {
    if (tag.empty()) return std::wstring();
    std::optional<std::int32_t> index = pattern_index_of(db, tag);
    return index ? pattern_names_joined(db, {static_cast<std::uint32_t>(*index)}) : std::wstring();
  };
  return BuildJsonReport(facts, *params.objects, params.kernel, families, family_of);
}

// Writes the JSON report when asked; false (and said) when the file cannot take it.
bool WriteJson(WorkerParams& params, const CliArgs& args, bool delete_mode) {
  if (args.json_path.empty()) return true;
  if (WriteFileBytes(args.json_path, JsonOfRun(params, args, delete_mode))) return true;
  Say(L"cannot write the JSON report: " + args.json_path);
  return false;
}

}  // namespace

int RunCliScan(WorkerParams& params, const CliArgs& args) {
  AppContext& context = *params.context;
  // Stands before the sink is set and before the pre-scan, so a refused path costs no scan and
  // ends no process.
  if (!JsonPathWritable(args)) return kExitCannotStart;
  ConsoleProgress progress;
  const ScanSink sink = MakeConsoleSink(progress);
  // Set before the pre-scan because both phases build their ScanContext from params. The sink is
  // local to this function, so the pointer is cleared again before the return; otherwise params
  // would keep the address of a dead object.
  params.sink = &sink;
  PreScan(params, progress);
  WholeMode(params, progress, false);
  const std::wstring kept = KeptFindingsPath(context);
  // A failure here is told but does not change the exit code, which speaks of what the scan found.
  // The same holds for the JSON report below.
  if (!WriteFileBytes(kept, WriteKeptFindings(params.objects->registry_entries))) {
    Say(L"cannot keep the findings for delete: " + kept);
  }
  WriteJson(params, args, false);
  params.sink = nullptr;
  return ScanExitCode(*params.objects, params.kernel, context.detected_families);
}

int RunCliDelete(WorkerParams& params, const CliArgs& args) {
  AppContext& context = *params.context;
  const std::wstring kept_path = KeptFindingsPath(context);
  std::string kept_bytes;
  // This check and the ones down to the JSON path all come before the pre-scan, so a refused
  // delete has ended no process and leaves the kept findings in place for another try.
  if (!ReadWholeFile(kept_path, kept_bytes)) {
    Say(L"no findings of a scan to delete: run scan first");
    return kExitCannotStart;
  }
  std::optional<std::vector<RegistryEntry>> kept = ReadKeptFindings(kept_bytes);
  if (!kept) {
    Say(L"the findings kept by the last scan cannot be read, run scan again: " + kept_path);
    return kExitCannotStart;
  }
  // One unknown id refuses the whole delete: with "--only a,zz" and no finding zz, the finding a
  // is not removed either.
  std::vector<std::wstring> unknown = SelectFindings(*kept, args.only, args.except);
  if (!unknown.empty()) {
    std::wstring list;
    for (const std::wstring& id : unknown) list += (list.empty() ? L"" : L", ") + id;
    Say(L"no finding of the last scan has the id: " + list);
    return kExitCannotStart;
  }
  // Tested last, so a mistyped id is refused before an existing report at that path is emptied.
  if (!JsonPathWritable(args)) return kExitCannotStart;
  ConsoleProgress progress;
  const ScanSink sink = MakeConsoleSink(progress);
  params.sink = &sink;
  PreScan(params, progress);
  // What the window program's "Backup checkstates" records from its check boxes.
  context.log.Write(L"Backup checkstates");
  // Must be in place before WholeMode, which takes no selection of its own. The findings are
  // moved, so kept must not be read after this.
  params.objects->selection_backup = std::move(*kept);
  WholeMode(params, progress, true);
  // As the window program's Delete button, a second delete waits for a new scan.
  DeleteFileW(kept_path.c_str());
  WriteJson(params, args, true);
  params.sink = nullptr;
  return DeleteExitCode(*params.objects, params.kernel, context.detected_families);
}

int RunCliUndo(AppContext& context, const CliArgs& args) {
  context.log.Write(L"********* Undo *********");
  const UndoResult result = UndoDeleteRun(context.system.quarantine_folder, args.run, args.force, context.log);
  const TextLookup texts{context.ui.instance, &context.language_choice};
  // Tested before run_found, so that this case gets its own message and is not reported as a
  // missing run.
  if (result.untrusted) {
    Say(LookupText(texts, kTextUndoUntrusted) + L": " + result.manifest);
    return UndoExitCode(result);
  }
  if (!result.run_found) {
    Say(args.run.empty() ? L"no delete run to undo in " + context.system.quarantine_folder
                         : L"no delete run " + args.run + L" in " + context.system.quarantine_folder);
    return UndoExitCode(result);
  }
  std::wstring text = L"Undo of " + result.manifest + L"\n";
  std::size_t restored = 0;
  std::size_t left = 0;
  for (const UndoItem& item : result.items) {
    if (item.restored) ++restored;
    // Items the run never changed count on neither side, although their line reads "left": with
    // two items restored and one kNotChanged the closing line says 2 put back, 0 left.
    if (!item.restored && item.reason != UndoReason::kNotChanged) ++left;
    text += item.restored ? L"  restored  " : L"  left      ";
    text += OneLineText(item.what);
    if (!item.backup.empty()) text += L"  <- " + OneLineText(item.backup);
    if (!item.restored) {
      text += L"  (" + LookupText(texts, UndoReasonTextId(item.reason));
      // An error of 0 means there is no system code to show; otherwise the number follows the
      // reason inside the same brackets, as in ", error 5".
      if (item.error != 0) text += L", error " + std::to_wstring(item.error);
      text += L")";
    }
    // A restore that did something else than put the whole item back says what it did.
    if (item.restored && item.reason != UndoReason::kRestored) {
      text += L"  (" + LookupText(texts, UndoReasonTextId(item.reason)) + L")";
    }
    if (!item.kept.empty()) text += L"  [what was there is kept in " + OneLineText(item.kept) + L"]";
    text += L"\n";
  }
  if (result.truncated || result.bad_lines != 0) {
    text += L"  (the manifest was cut short or has lines that cannot be read: only what it lists was undone)\n";
  }
  text += std::to_wstring(restored) + L" put back, " + std::to_wstring(left) + L" left\n";
  // The listing is built whole and written in one call with true, where Say passes false for its
  // messages.
  WriteConsoleText(true, text);
  context.log.Write(L"********* Undo OK *********");
  return UndoExitCode(result);
}
