/*
 * Runs the program's modes, one per worker thread. Scan and Delete share WholeMode, proxy and DNS
 * share RunNetworkFix, and hosts and shortcuts have their own sequences. Each mode turns the
 * buttons off, drops old results, sets delete_mode and mode in the context, does its work, and
 * then sets the final status and turns the buttons on again. The threads share one WorkerParams
 * block and its context without locks here, so the disabled buttons are what keeps two modes from
 * changing them together. RunGuarded surrounds each thread's work.
 */
#include "app/modes_win.h"

#include <commctrl.h>

#include <optional>

#include "app/app_context_win.h"
#include "app/crash_handler_win.h"
#include "app/global_init_win.h"
#include "app/report_writer_win.h"
#include "app/scan_sequence_win.h"
#include "app/security_journal_win.h"
#include "app/worker_context_win.h"
#include "app/worker_text.h"
#include "app/workers_win.h"
#include "db/detected_families.h"
#include "db/signature_lookups.h"
#include "files/file_repair_win.h"
#include "files/hosts_file_win.h"
#include "files/shortcut_restore_win.h"
#include "reg/hosts_path_repair_win.h"
#include "reg/network_settings_win.h"
#include "report/report_file.h"
#include "report/scan_objects.h"
#include "report/scan_objects_win.h"
#include "ui/main_window_win.h"
#include "ui/rows_win.h"

namespace {

// One total for both Scan and Delete, since both go through RunScanSequence; the repair modes pass
// totals of their own to BeginMode.
constexpr std::uint32_t kScanSteps = 38;

// The opening of every mode: both bars, the log line, the thread's language, buttons off for the
// whole run (the only thing that keeps two workers apart).
void BeginMode(AppContext& context, std::uint32_t steps, const wchar_t* log_line) {
  BarBusy(context.ui.bar_a);
  BarSteps(context.ui.bar_b, steps);
  context.log.Write(log_line);
  // The language belongs to a thread, and each mode runs on a new one, so it has to be set again
  // here.
  ApplyLanguageChoice(context);
  DisableButtons(context.ui);
}

// Leaves the buttons alone: each mode calls EnableButtons itself.
void EndMode(AppContext& context, const wchar_t* log_line) {
  context.log.Write(log_line);
  BarIdle(context.ui.bar_a);
  BarIdle(context.ui.bar_b);
}

// A removal mode lists every change it makes, with its backup, in a manifest of its own for undo.
struct ModeManifest : RunManifestScope {
  ModeManifest(AppContext& context, std::uint32_t mode)
      : RunManifestScope(context.manifest, context.system.quarantine_folder, mode, context.version, &context.log),
        journal(context.manifest) {}
  KeySecurityJournalScope journal;  // every key the run unlocks, listed before the unlock
};

void Status(AppContext& context, std::uint32_t id) { SetStatus(context.ui, StatusLine(UiText(context, id))); }

// List pages are emptied row by row through ClearRows, while the hosts, MBR and shortcut pages
// show plain text and are set to an empty string.
void ClearScanPages(const UiState& ui) {
  for (std::size_t page : {kPageRegistry, kPageHooks, kPageProxy, kPageDns, kPageFiles}) ClearRows(ui.pages[page]);
  for (std::size_t page : {kPageHosts, kPageMbr, kPageShortcuts}) SetWindowTextW(ui.pages[page], L"");
}

// The part the repair modes have in common; it advances bar_b by two steps. The families found by
// retrieve_patterns decide which help page opens, so that call must come first. log_patterns adds
// a log line and changes nothing else.
void QuarantineAndPatterns(WorkerParams& params, bool log_patterns) {
  AppContext& context = *params.context;
  Status(context, kTextCopyToQuarantine);
  ScanContext scan = MakeScanContext(params);
  MoveToQuarantine(scan);
  BarStep(context.ui.bar_b);
  Status(context, kTextFindingPatterns);
  retrieve_patterns(context.signature_db, *params.patterns, *params.objects, context.detected_families, context.log);
  if (log_patterns) context.log.Write(L"Print Patterns");
  open_best_help_page(context.signature_db, context.detected_families);
  BarStep(context.ui.bar_b);
}

// Entries and families live in the shared block and outlast a mode; left in place, those of an
// earlier run would be mixed into this one's results.
void ClearFixObjects(WorkerParams& params) {
  params.context->log.Write(L"Clear Objects");
  params.objects->registry_entries.clear();
  params.context->detected_families.clear();
}

void WholeMode(WorkerParams& params, bool delete_mode) {
  AppContext& context = *params.context;
  UiState& ui = context.ui;
  BeginMode(context, kScanSteps, delete_mode ? L"********* Delete Mode *********" : L"********* Scan Mode *********");
  HWND registry = ui.pages[kPageRegistry];
  if (delete_mode) {
    context.log.Write(L"Backup checkstates");
    // The user's ticks exist only in the list rows, so they are saved before the rows are cleared
    // and before the check boxes are taken away below.
    BackupCheckStates(*params.objects, registry);
    context.log.Write(L"Clear Objects");
    params.objects->ClearForDelete(context.detected_families);
    context.log.Write(L"Clear Listviews");
    ClearScanPages(ui);
  } else {
    context.log.Write(L"Clear ListViews");
    ClearScanPages(ui);
    context.log.Write(L"Clear Objects");
    params.objects->ClearForScan(context.detected_families);
  }
  DWORD style = LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | (delete_mode ? 0 : LVS_EX_CHECKBOXES);
  // The mask covers the check boxes too, so Delete really takes them away.
  SendMessageW(registry, LVM_SETEXTENDEDLISTVIEWSTYLE,
               LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_CHECKBOXES, style);
  SelectPage(ui, static_cast<int>(kPageRegistry));
  // RunScanSequence receives just the worker block, so these two fields, set before it starts,
  // tell it whether to scan or delete.
  context.delete_mode = delete_mode;
  context.mode = delete_mode ? 2 : 1;
  {
    // A scan gets no manifest. For Delete it covers exactly the sequence: the block ends, and the
    // manifest with it, before the status says the deletion is finished.
    std::optional<ModeManifest> manifest;
    if (delete_mode) manifest.emplace(context, context.mode);
    RunScanSequence(params);
  }
  SetStatus(ui, L"\n\t" + UiText(context, delete_mode ? kTextDeletionFinished : kTextScanFinished));
  if (delete_mode) {
    // From here on MayClose lets the window close without its question.
    context.items_deleted = true;
    ui.scan_done = false;
  }
  EnableButtons(ui);
  if (!delete_mode) ui.scan_done = true;
  EndMode(context, delete_mode ? L"********* Delete Mode OK *********" : L"********* Scan Mode OK *********");
}

// What differs between the proxy and DNS repairs, so that RunNetworkFix can serve both. The mode
// number goes into the context and the manifest alike, and dns selects which settings are
// repaired.
struct NetworkFix {
  const wchar_t* first_log;
  std::size_t page;
  std::uint32_t mode;
  std::uint32_t first_status;
  const wchar_t* report_log;
  int report_kind;
  std::uint32_t final_status;
  const wchar_t* last_log;
  bool dns;
};

void RunNetworkFix(WorkerParams& params, const NetworkFix& fix) {
  AppContext& context = *params.context;
  UiState& ui = context.ui;
  BeginMode(context, 7, fix.first_log);
  ClearFixObjects(params);
  context.log.Write(L"Clear ListViews");
  ClearRows(ui.pages[fix.page]);
  SelectPage(ui, static_cast<int>(fix.page));
  context.delete_mode = true;
  context.mode = fix.mode;
  Status(context, fix.first_status);
  // Opened before the settings are touched, so that the changes can be listed; it stays open until
  // the function returns, through quarantine, report and AfterMode.
  ModeManifest manifest(context, fix.mode);
  ScanContext scan = MakeScanContext(params);
  if (fix.dns) {
    // CurrentControlSet is a link to one of the numbered sets. Repairing them by number also
    // reaches a set that is not in use now but that Windows could start from later.
    for (const wchar_t* key : {L"SYSTEM\\ControlSet001\\Services\\Tcpip\\Parameters",
                               L"SYSTEM\\ControlSet002\\Services\\Tcpip\\Parameters",
                               L"SYSTEM\\ControlSet003\\Services\\Tcpip\\Parameters"}) {
      FixDnsSettings(scan, key);
    }
  } else {
    FixProxySettings(scan);
  }
  BarStep(ui.bar_b);
  QuarantineAndPatterns(params, false);
  context.log.Write(fix.report_log);
  WriteReport(params, fix.report_kind);
  BarStep(ui.bar_b);
  AfterMode(params);
  Status(context, fix.final_status);
  EnableButtons(ui);
  EndMode(context, fix.last_log);
}

}  // namespace

// The block in parameter is shared by all modes, so no thread procedure frees it. The work runs
// inside RunGuarded because a C++ exception leaving a thread procedure would end the whole
// process.
DWORD WINAPI ScanModeThread(LPVOID parameter) {
  auto* params = static_cast<WorkerParams*>(parameter);
  RunGuarded(*params->context, [&] { WholeMode(*params, false); });
  return 0;
}

DWORD WINAPI DeleteModeThread(LPVOID parameter) {
  auto* params = static_cast<WorkerParams*>(parameter);
  RunGuarded(*params->context, [&] { WholeMode(*params, true); });
  return 0;
}

DWORD WINAPI HostsFixThread(LPVOID parameter) {
  auto* params = static_cast<WorkerParams*>(parameter);
  AppContext& context = *params->context;
  RunGuarded(context, [&] {
    UiState& ui = context.ui;
    BeginMode(context, 8, L"********* HostsFix Mode *********");
    context.log.Write(L"Clear listviews");
    ClearRows(ui.pages[kPageRegistry]);
    SetWindowTextW(ui.pages[kPageHosts], L"");
    SelectPage(ui, static_cast<int>(kPageHosts));
    ClearFixObjects(*params);
    context.delete_mode = true;
    context.mode = 3;
    Status(context, kTextReadingHosts);
    ModeManifest manifest(context, 3);
    ScanContext scan = MakeScanContext(*params);
    // CheckHosts runs first, as the argument, and its result is recorded before ResetHostsFile
    // changes the file.
    RecordHostsDatabasePath(CheckHosts(scan), scan);
    BarStep(ui.bar_b);
    std::wstring hosts = ResetHostsFile(scan);
    // The page gets the text with CR LF line ends; the report below gets it as ResetHostsFile
    // returned it.
    SetWindowTextW(ui.pages[kPageHosts], ToCrLf(hosts).c_str());
    BarStep(ui.bar_b);
    QuarantineAndPatterns(*params, true);
    context.log.Write(L"Write Report HOSTS");
    WriteReport(*params, kReportHosts, hosts);
    BarStep(ui.bar_b);
    AfterMode(*params);
    Status(context, kTextHostsRepaired);
    EnableButtons(ui);
    EndMode(context, L"********* HostsFix Mode OK *********");
  });
  return 0;
}

DWORD WINAPI ProxyFixThread(LPVOID parameter) {
  auto* params = static_cast<WorkerParams*>(parameter);
  RunGuarded(*params->context, [&] {
    // Mode 4 marks the proxy repair; the closing false selects FixProxySettings.
    RunNetworkFix(*params, {L"********* ProxyFix Mode *********", kPageProxy, 4, kTextSearchingProxy, L"Write report Proxy",
                            kReportProxy, kTextProxyFixFinished, L"********* ProxyFix Mode OK *********", false});
  });
  return 0;
}

DWORD WINAPI DnsFixThread(LPVOID parameter) {
  auto* params = static_cast<WorkerParams*>(parameter);
  RunGuarded(*params->context, [&] {
    // Mode 5 marks the DNS repair; the closing true selects the loop over the control sets.
    RunNetworkFix(*params, {L"********* DNSFix Mode *********", kPageDns, 5, kTextSearchingDns, L"Write report DNS", kReportDns,
                            kTextDnsFixFinished, L"********* DNSFix Mode OK *********", true});
  });
  return 0;
}

DWORD WINAPI ShortcutFixThread(LPVOID parameter) {
  auto* params = static_cast<WorkerParams*>(parameter);
  AppContext& context = *params->context;
  RunGuarded(context, [&] {
    UiState& ui = context.ui;
    BeginMode(context, 18, L"********* Shortcut Fix *********");
    context.log.Write(L"Clear Objects");
    params->objects->registry_entries.clear();
    // Assigning a fresh object resets every field of the previous run's results. ClearFixObjects
    // does not touch them, so this mode does its own clearing.
    params->objects->shortcut_results = ShortcutResults{};
    context.detected_families.clear();
    context.log.Write(L"Clear Listviews");
    SetWindowTextW(ui.pages[kPageShortcuts], L"");
    SelectPage(ui, static_cast<int>(kPageShortcuts));
    context.delete_mode = true;
    context.mode = 6;
    Status(context, kTextRepairingShortcuts);
    ScanContext scan = MakeScanContext(*params);
    RestoreShortcutsAndAttributes(scan);
    QuarantineAndPatterns(*params, false);
    context.log.Write(L"Write report Shortcut");
    WriteReport(*params, kReportShortcuts);
    BarStep(ui.bar_b);
    AfterMode(*params);
    Status(context, kTextShortcutsFinished);
    EnableButtons(ui);
    EndMode(context, L"********* Shortcut Fix OK *********");
  });
  return 0;
}
