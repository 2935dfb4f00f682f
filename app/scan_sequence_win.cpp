/*
 * Runs the Scan and Delete modes from the first scanner to the report. RunScanSequence builds one
 * ScanContext, ties the tally and file cache of the run to it, and passes it through RunScanners,
 * whose findings gather in the shared ScanObjects store. The detected families are worked out from
 * that store last, and both the help page and the MBR controls depend on them, so they follow.
 * Small helpers group the scanners by section and report progress through the sink; the bar is
 * sized by a fixed count, so a skipped section must still make its step.
 */
#include "app/scan_sequence_win.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string>

#include "app/app_context_win.h"
#include "app/report_writer_win.h"
#include "app/scan_sequence_mbr.h"
#include "app/worker_context_win.h"
#include "app/worker_text.h"
#include "app/workers_win.h"
#include "db/detected_families.h"
#include "detect/classify.h"
#include "db/signature_lookups.h"
#include "files/file_repair_win.h"
#include "files/hosts_file_win.h"
#include "kernel/hook_repair_win.h"
#include "mbr/boot_sector_check.h"
#include "mbr/boot_sector_report.h"
#include "mbr/sector_roads_win.h"
#include "proc/process_scan_win.h"
#include "reg/autorun_scan_win.h"
#include "reg/builtin_checks_win.h"
#include "reg/debugger_wallpaper_scan_win.h"
#include "reg/hidden_keys_scan_win.h"
#include "reg/hosts_path_repair_win.h"
#include "reg/proxy_dns_scan_win.h"
#include "reg/reg_key.h"
#include "reg/shell_service_scan_win.h"
#include "reg/startup_scan_win.h"
#include "report/registry_category.h"
#include "report/report_file.h"
#include "report/run_manifest_win.h"
#include "report/scan_objects.h"
#include "ui/rows_win.h"

namespace {

// The family of boot-sector infections: only then does the MBR tab offer a repair.
constexpr std::uint32_t kBootSectorFamily = 9;

// Both paths leave out the root, so the same text serves the current user, the machine and the
// scan of all users.
const wchar_t* const kWinlogonKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const wchar_t* const kWindowsKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
// Suffixes put after "ControlSet", so the numbered sets are read directly and not only the one
// that CurrentControlSet points to.
const wchar_t* const kControlSets[] = {L"001", L"002", L"003"};

// Each section's status and end go to the log too, so its stamps tell where a long scan spends its
// time.
void Status(const ScanContext& scan, std::uint32_t id) {
  // Fetched once, so the log and the sink show the same wording.
  std::wstring text = ScanText(scan, id);
  scan.log->Write(L"[Status] %s", text.c_str());
  SinkStatus(scan, StatusLine(text));
}
void Step(const ScanContext& scan) {
  scan.log->Write(L"[Step]");
  SinkStep(scan);
}

// Needs the driver that the pre-scan opened. The driver tab is filled after all four hook scans,
// and the step is made even when they are skipped.
void ScanHooks(ScanContext& scan) {
  // The option box is read when the step starts, so a box changed during the scan counts for the
  // steps not yet reached.
  if (scan.driver->loaded && SinkOption(scan, ScanOption::kAntiRootkit)) {
    Status(scan, kTextSearchingSsdt);
    ScanSsdtHooks(scan);
    Status(scan, kTextSearchingShadow);
    ScanShadowHooks(scan);
    Status(scan, kTextCheckInlineHooks);
    ScanInlineHooks(scan);
    Status(scan, kTextCheckIrpHooks);
    ScanIrpHooks(scan);
    FillDriverTab(scan);
  }
  Step(scan);
}

// One Run-family key: the current user, the machine, every user of HKEY_USERS, and on 64-bit
// Windows the machine's 32-bit view.
void ScanRunFamily(ScanContext& scan, const RunKeyPath& key) {
  Status(scan, key.status_id);
  ScanRunKey(HKEY_CURRENT_USER, key.path, L"", kView64, L"RUN", kCategoryRun, scan);
  ScanRunKey(HKEY_LOCAL_MACHINE, key.path, L"", kView64, L"RUN", kCategoryRun, scan);
  ScanRunKeyAllUsers(key.path, scan);
  // On 32-bit Windows there is no separate 32-bit view, so this read would only meet the same
  // machine key again.
  if (scan.system->is_64bit) ScanRunKey(HKEY_LOCAL_MACHINE, key.path, L"", kView32, L"RUN", kCategoryRun, scan);
  Step(scan);
}

// Covers the Winlogon and Windows keys for the current user, the machine and all users, all within
// one step. As with the Run keys, the 32-bit view is read for the machine only, and only on 64-bit
// Windows.
void ScanShellValues(ScanContext& scan) {
  Status(scan, kTextSearchingShell);
  ScanShellKey(HKEY_CURRENT_USER, kWinlogonKey, L"", kView64, scan);
  ScanShellKey(HKEY_CURRENT_USER, kWindowsKey, L"", kView64, scan);
  ScanShellKey(HKEY_LOCAL_MACHINE, kWinlogonKey, L"", kView64, scan);
  ScanShellKey(HKEY_LOCAL_MACHINE, kWindowsKey, L"", kView64, scan);
  ScanShellKeyAllUsers(kWinlogonKey, scan);
  ScanShellKeyAllUsers(kWindowsKey, scan);
  if (scan.system->is_64bit) {
    ScanShellKey(HKEY_LOCAL_MACHINE, kWinlogonKey, L"", kView32, scan);
    ScanShellKey(HKEY_LOCAL_MACHINE, kWindowsKey, L"", kView32, scan);
  }
  Step(scan);
}

void ScanServiceKeys(ScanContext& scan) {
  Status(scan, kTextSearchingService);
  // "001" gives System\ControlSet001\Services. This overload takes a key path, unlike the
  // ScanServices call of the pre-scan, which takes the context alone.
  for (const wchar_t* set : kControlSets) ScanServices(std::wstring(L"System\\ControlSet") + set + L"\\Services", scan);
  // The services section counts for two steps (the legacy section it replaced is never shown).
  Step(scan);
  Step(scan);
}

// Two sections with a step each: the proxy settings of Internet Explorer, for user and machine,
// and of Firefox, then the DNS servers in each listed control set.
void ScanNetworkSettings(ScanContext& scan) {
  Status(scan, kTextSearchingProxy);
  CheckIeProxy(HKEY_CURRENT_USER, scan);
  CheckIeProxy(HKEY_LOCAL_MACHINE, scan);
  CheckFirefoxProxy(scan);
  Step(scan);
  Status(scan, kTextSearchingDns);
  for (const wchar_t* set : kControlSets) {
    ScanDnsServers(std::wstring(L"SYSTEM\\ControlSet") + set + L"\\Services\\Tcpip\\Parameters", scan);
  }
  Step(scan);
}

// Fake disk utilities hide the desktop icons and the taskbar; they come back in Scan mode too,
// since nothing is removed by showing them.
void RestoreDesktop(const ScanContext& scan) {
  // The setting call is exported by name from Windows XP on; Windows 2000 can only read the
  // setting (SHGetSettings), and there the icon view is shown below all the same.
  using SetSettingsFn = void(WINAPI*)(LPSHELLSTATE, DWORD, BOOL);
  // GetModuleHandleW adds no reference, so there is nothing to free. If the module or the export
  // is not found, set_settings stays null and the branch that only reads the setting runs.
  HMODULE shell = GetModuleHandleW(L"shell32.dll");
  const auto set_settings = shell == nullptr ? nullptr
                                             : reinterpret_cast<SetSettingsFn>(reinterpret_cast<void*>(
                                                   GetProcAddress(shell, "SHGetSetSettings")));
  if (set_settings != nullptr) {
    SHELLSTATEW state = {};
    // The last argument chooses the direction: FALSE reads the setting into `state`, TRUE writes
    // it back. The mask limits both calls to the icon flag, so the other fields of the zeroed
    // structure are never applied.
    set_settings(&state, SSF_HIDEICONS, FALSE);
    if (state.fHideIcons) {
      scan.log->Write(L"[Desktop] Icons hidden, showing them");
      state.fHideIcons = FALSE;
      set_settings(&state, SSF_HIDEICONS, TRUE);
      // Tells the shell that things changed, so it refreshes without a new logon.
      SHChangeNotify(SHCNE_ALLEVENTS, SHCNF_IDLIST, nullptr, nullptr);
    }
  } else {
    SHELLFLAGSTATE flags = {};
    SHGetSettings(&flags, SSF_HIDEICONS);
    if (flags.fHideIcons) scan.log->Write(L"[Desktop] Icons hidden, the setting cannot be changed here");
  }
  // The icon list sits two levels below the Progman window. Each lookup runs only if the one
  // before found its window, because FindWindowExW with a null parent would search the top-level
  // windows instead.
  HWND progman = FindWindowW(L"Progman", nullptr);
  HWND view = progman != nullptr ? FindWindowExW(progman, nullptr, L"SHELLDLL_DefView", nullptr) : nullptr;
  HWND icons = view != nullptr ? FindWindowExW(view, nullptr, L"SysListView32", nullptr) : nullptr;
  if (icons != nullptr) ShowWindow(icons, SW_SHOW);
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (taskbar != nullptr) ShowWindow(taskbar, SW_SHOW);
}

// Makes ten steps. Some checks share one: the wallpaper goes with the path rows, and the command
// processor rows with the DLL loading rows.
void CheckBuiltInRows(ScanContext& scan) {
  Status(scan, kTextSearchingPolicies);
  CheckPolicyRows(scan);
  Step(scan);
  CheckDesktopIconRows(scan);
  // Runs after the icon rows were checked, so that their registry values are looked at before the
  // icons are shown again.
  RestoreDesktop(scan);
  Step(scan);
  CheckWallpaper(scan);
  CheckPathRows(scan);
  Step(scan);
  Status(scan, kTextSearchingShellSpawn);
  CheckShellSpawnRows(scan);
  Step(scan);
  Status(scan, kTextSearchingMissing);
  CheckMissingKeyRow(scan);
  Step(scan);
  CheckSafeBootRows(scan);
  Step(scan);
  CheckCommandProcessorRows(scan);
  Status(scan, kTextSearchingDllHijacks);
  CheckDllLoadingRows(scan);
  Step(scan);
  Status(scan, kTextSearchingClsid2);
  CheckGuidRows(scan);
  Step(scan);
  // Read again here and not remembered from ScanHooks, so the box may have changed in between.
  // Unlike the hook scans, this check does not ask for the driver.
  if (SinkOption(scan, ScanOption::kAntiRootkit)) {
    Status(scan, kTextSearchingHiddenKeys);
    CheckHiddenKeyRows(scan);
  }
  Step(scan);
  ScanExternalHives(scan);
  Step(scan);
}

void CheckFiles(ScanContext& scan) {
  Status(scan, kTextReadingHosts);
  // CheckHosts runs first, since its result is the path that gets recorded; the text of the file
  // is shown only after both.
  RecordHostsDatabasePath(CheckHosts(scan), scan);
  SinkSetText(scan, SinkList::kHosts, ToCrLf(HostsFileText(scan)));
  Step(scan);
  Status(scan, kTextSearchingParticular);
  CheckParticularFiles(scan);
  Step(scan);
  Status(scan, kTextLookingForFaked);
  // The option covers the faked drivers alone; the system files are checked in every run.
  if (SinkOption(scan, ScanOption::kCheckFaked)) CheckFakedDrivers(scan);
  CheckSystemFiles(scan);
  Step(scan);
}

void CheckMbr(ScanContext& scan) {
  if (SinkOption(scan, ScanOption::kMbrScan)) {
    Status(scan, kTextReadingMbr);
    // A caller may supply its own way of reading sectors through the context; without one the
    // system's is used.
    const SectorRoads& roads = scan.sector_roads != nullptr ? *scan.sector_roads : SystemSectorRoads();
    // Fills objects->mbr, which the dump and the text below then read, as do SetMbrControls and
    // the report later. With the option off, the record array is left as it was.
    CheckBootSectors(scan.objects->mbr, roads, *scan.log);
    DumpBootSectors(scan.system->quarantine_folder, RunStamp(), scan.objects->mbr, *scan.log);
    // The heading and the report are built with plain line feeds and converted together by ToCrLf
    // at the end.
    std::wstring text = L"\n\u00a4\u00a4\u00a4 " + ScanText(scan, 297) + L": \u00a4\u00a4\u00a4\n" +
                        FormatBootSectorReport(scan.objects->mbr);
    SinkSetText(scan, SinkList::kMbr, ToCrLf(text));
  }
  Step(scan);
}

// Locks and empties the controls first, so that drives offered by an earlier run cannot stay
// selectable. They are opened again only if the boot-sector family was detected, which is why this
// must run after RunScanners.
void SetMbrControls(WorkerParams& params) {
  AppContext& context = *params.context;
  const UiState& ui = context.ui;
  EnableWindow(ui.mbr_choice_list, FALSE);
  EnableWindow(ui.drive_list, FALSE);
  EnableWindow(ui.fix_mbr_button, FALSE);
  SendMessageW(ui.drive_list, CB_RESETCONTENT, 0, 0);
  const std::vector<std::uint32_t>& families = context.detected_families;
  if (std::find(families.begin(), families.end(), kBootSectorFamily) != families.end()) {
    MbrRepairOffer offer = OfferMbrRepair(params.objects->mbr);
    for (std::uint32_t drive : offer.drives) {
      std::wstring text = std::to_wstring(drive);
      SendMessageW(ui.drive_list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // The image list opens only when a listed drive needs a stored image; drives that are faked
    // can be repaired without it.
    if (offer.choice_enabled) EnableWindow(ui.mbr_choice_list, TRUE);
    EnableWindow(ui.drive_list, TRUE);
    EnableWindow(ui.fix_mbr_button, TRUE);
  }
  // Steps the bar directly, as this part works on the window's own controls and has no sink.
  BarStep(ui.bar_b);
}

}  // namespace

void RunScanners(WorkerParams& params, ScanContext& scan) {
  AppContext& context = *params.context;
  ScanHooks(scan);
  Status(scan, kTextSearchingClsid);
  ScanClsid(scan);
  Step(scan);
  // The rest of the sequence, from ScanHooks to WriteScanReport, makes 29 steps. With 35 in
  // kScanSequenceSteps that leaves six for this loop, one per key, so a key added to kRunKeyPaths
  // needs the constant raised.
  for (const RunKeyPath& key : kRunKeyPaths) ScanRunFamily(scan, key);
  ScanShellValues(scan);
  ScanServiceKeys(scan);
  Status(scan, kTextSearchingTasks);
  ScanTasks(scan);
  Step(scan);
  Status(scan, kTextSearchingStartup);
  ScanUserStartupFolders(scan);
  ScanCommonStartupFolder(scan);
  Step(scan);
  Status(scan, kTextSearchingResidue);
  ScanResidueProcesses(scan);
  Step(scan);
  ScanNetworkSettings(scan);
  Status(scan, kTextSearchingIfeo);
  ScanIfeo(scan);
  Step(scan);
  CheckBuiltInRows(scan);
  CheckFiles(scan);
  CheckMbr(scan);
  Status(scan, kTextCopyToQuarantine);
  // Comes after the last scanner, so one pass serves the findings of all of them.
  MoveToQuarantine(scan);
  Step(scan);
  Status(scan, kTextFindingPatterns);
  // Must stay behind the scanners, because the families are matched against what they put into the
  // store. The step for this status is left to the caller.
  retrieve_patterns(context.signature_db, *params.patterns, *params.objects, context.detected_families, context.log);
}

void WriteScanReport(WorkerParams& params, ScanContext& scan) {
  AppContext& context = *params.context;
  // Null when the caller did not attach a ModeRunState; the report is then written without the
  // line of counts.
  if (scan.tally != nullptr) {
    context.log.Write(L"[Scan] Judged %u entries and %u files; %u more entries decided by name lists",
                      scan.tally->entries, scan.tally->files, scan.tally->looked_up);
  }
  context.log.Write(L"Write report");
  // The kind is the mode less one. In any other mode no report is written here, but the step is
  // still made.
  if (context.mode == 1) WriteReport(params, 0);
  else if (context.mode == 2) WriteReport(params, 1);
  Step(scan);
}

// Stores plain pointers into `state` and copies nothing, so `scan` must not be used for judging
// once `state` is gone.
void AttachModeRunState(ScanContext& scan, ModeRunState& state) {
  scan.tally = &state.tally;
  scan.file_cache = &state.file_cache;
}

void RunScanSequence(WorkerParams& params) {
  AppContext& context = *params.context;
  ScanContext scan = MakeScanContext(params);
  // Lives to the end of the function, past WriteScanReport, which still reads the tally.
  ModeRunState run;
  AttachModeRunState(scan, run);
  RunScanners(params, scan);
  open_best_help_page(context.signature_db, context.detected_families);
  Step(scan);
  SetMbrControls(params);
  WriteScanReport(params, scan);
  AfterMode(params);
}
