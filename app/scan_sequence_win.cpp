#include "app/scan_sequence_win.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string>

#include "app/scan_sequence_mbr.h"
#include "app/worker_text.h"
#include "app/workers_win.h"
#include "db/detected_families.h"
#include "db/signature_lookups.h"
#include "files/file_repair_win.h"
#include "kernel/hook_repair_win.h"
#include "mbr/mbr_repair.h"
#include "proc/process_scan_win.h"
#include "reg/autorun_scan_win.h"
#include "reg/builtin_checks_win.h"
#include "reg/debugger_wallpaper_scan_win.h"
#include "reg/hidden_keys_scan_win.h"
#include "reg/proxy_dns_scan_win.h"
#include "reg/reg_key.h"
#include "reg/shell_service_scan_win.h"
#include "reg/startup_scan_win.h"
#include "report/report_file.h"
#include "report/scan_objects.h"
#include "ui/rows_win.h"

namespace {

// The option boxes of the main window, in the order UiState keeps them.
constexpr std::size_t kOptionMbrScan = 0;
constexpr std::size_t kOptionCheckFaked = 1;
constexpr std::size_t kOptionAntiRootkit = 2;

// The family of boot-sector infections: only then does the MBR tab offer a repair.
constexpr std::uint32_t kBootSectorFamily = 9;

const wchar_t* const kWinlogonKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const wchar_t* const kWindowsKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
const wchar_t* const kControlSets[] = {L"001", L"002", L"003"};

void Status(AppContext& context, std::uint32_t id) { SetStatus(context.ui, StatusLine(UiText(context, id))); }
void Step(AppContext& context) { BarStep(context.ui.bar_b); }

// Read when the step starts, so a box changed during the scan counts for the steps not yet reached.
bool OptionChecked(const AppContext& context, std::size_t box) {
  return SendMessageW(context.ui.option_boxes[box], BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void ScanHooks(WorkerParams& params) {
  AppContext& context = *params.context;
  if (context.driver.loaded && OptionChecked(context, kOptionAntiRootkit)) {
    Status(context, 230);
    ScanSsdtHooks(context.log, context.driver, params.kernel, context.signature_db);
    Status(context, 231);
    ScanShadowHooks(context.log, context.driver, params.kernel, context.signature_db);
    Status(context, 328);
    ScanInlineHooks(context.log, context.driver, params.kernel, context.signature_db);
    Status(context, 331);
    ScanIrpHooks(context.log, context.driver, params.kernel, context.signature_db);
    FillDriverTab(params.kernel, context.ui.pages[kPageHooks]);
  }
  Step(context);
}

// One Run-family key: the current user, the machine, every user of HKEY_USERS, and on 64-bit
// Windows the machine's 32-bit view.
void ScanRunFamily(WorkerParams& params, const RunKeyPath& key) {
  AppContext& context = *params.context;
  Status(context, key.status_id);
  ScanRunKey(HKEY_CURRENT_USER, key.path, L"", kView64, L"RUN", 0, params);
  ScanRunKey(HKEY_LOCAL_MACHINE, key.path, L"", kView64, L"RUN", 0, params);
  ScanRunKeyAllUsers(key.path, params);
  if (context.system.is_64bit) ScanRunKey(HKEY_LOCAL_MACHINE, key.path, L"", kView32, L"RUN", 0, params);
  Step(context);
}

void ScanShellValues(WorkerParams& params) {
  AppContext& context = *params.context;
  Status(context, 244);
  ScanShellKey(HKEY_CURRENT_USER, kWinlogonKey, L"", kView64, params);
  ScanShellKey(HKEY_CURRENT_USER, kWindowsKey, L"", kView64, params);
  ScanShellKey(HKEY_LOCAL_MACHINE, kWinlogonKey, L"", kView64, params);
  ScanShellKey(HKEY_LOCAL_MACHINE, kWindowsKey, L"", kView64, params);
  ScanShellKeyAllUsers(kWinlogonKey, params);
  ScanShellKeyAllUsers(kWindowsKey, params);
  if (context.system.is_64bit) {
    ScanShellKey(HKEY_LOCAL_MACHINE, kWinlogonKey, L"", kView32, params);
    ScanShellKey(HKEY_LOCAL_MACHINE, kWindowsKey, L"", kView32, params);
  }
  Step(context);
}

void ScanServiceKeys(WorkerParams& params) {
  AppContext& context = *params.context;
  Status(context, 245);
  for (const wchar_t* set : kControlSets) ScanServices(std::wstring(L"System\\ControlSet") + set + L"\\Services", params);
  // The services section counts for two steps (the legacy section it replaced is never shown).
  Step(context);
  Step(context);
}

void ScanNetworkSettings(WorkerParams& params) {
  AppContext& context = *params.context;
  Status(context, 250);
  CheckIeProxy(HKEY_CURRENT_USER, params);
  CheckIeProxy(HKEY_LOCAL_MACHINE, params);
  CheckFirefoxProxy(params);
  Step(context);
  Status(context, 252);
  for (const wchar_t* set : kControlSets) {
    ScanDnsServers(std::wstring(L"SYSTEM\\ControlSet") + set + L"\\Services\\Tcpip\\Parameters", params);
  }
  Step(context);
}

// Fake disk utilities hide the desktop icons and the taskbar; they come back in Scan mode too,
// since nothing is removed by showing them.
void RestoreDesktop(AppContext& context) {
  SHELLSTATEW state = {};
  SHGetSetSettings(&state, SSF_HIDEICONS, FALSE);
  if (state.fHideIcons) {
    context.log.Write(L"[Desktop] Icons hidden, showing them");
    state.fHideIcons = FALSE;
    SHGetSetSettings(&state, SSF_HIDEICONS, TRUE);
    SHChangeNotify(SHCNE_ALLEVENTS, SHCNF_IDLIST, nullptr, nullptr);
  }
  HWND progman = FindWindowW(L"Progman", nullptr);
  HWND view = progman != nullptr ? FindWindowExW(progman, nullptr, L"SHELLDLL_DefView", nullptr) : nullptr;
  HWND icons = view != nullptr ? FindWindowExW(view, nullptr, L"SysListView32", nullptr) : nullptr;
  if (icons != nullptr) ShowWindow(icons, SW_SHOW);
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (taskbar != nullptr) ShowWindow(taskbar, SW_SHOW);
}

void CheckBuiltInRows(WorkerParams& params) {
  AppContext& context = *params.context;
  Status(context, 255);
  CheckPolicyRows(params);
  Step(context);
  CheckDesktopIconRows(params);
  RestoreDesktop(context);
  Step(context);
  CheckWallpaper(params);
  CheckPathRows(params);
  Step(context);
  Status(context, 256);
  CheckShellSpawnRows(params);
  Step(context);
  Status(context, 257);
  CheckMissingKeyRow(params);
  Step(context);
  CheckSafeBootRows(params);
  Step(context);
  CheckCommandProcessorRows(params);
  Status(context, 258);
  CheckDllLoadingRows(params);
  Step(context);
  Status(context, 259);
  CheckGuidRows(params);
  Step(context);
  if (OptionChecked(context, kOptionAntiRootkit)) {
    Status(context, 323);
    CheckHiddenKeyRows(params);
  }
  Step(context);
  ScanExternalHives(params);
  Step(context);
}

void CheckFiles(WorkerParams& params) {
  AppContext& context = *params.context;
  Status(context, 260);
  CheckHostsFile(params);
  SetWindowTextW(context.ui.pages[kPageHosts], ToCrLf(HostsFileText(params)).c_str());
  Step(context);
  Status(context, 262);
  CheckParticularFiles(context, *params.objects);
  Step(context);
  Status(context, 330);
  if (OptionChecked(context, kOptionCheckFaked)) CheckFakedDrivers(context, *params.objects);
  CheckSystemFiles(context, *params.objects, *params.patterns);
  Step(context);
}

void CheckMbr(WorkerParams& params) {
  AppContext& context = *params.context;
  if (OptionChecked(context, kOptionMbrScan)) {
    Status(context, 264);
    CheckBootSectors(params.objects->mbr, context.log);
    std::wstring text = L"\n\u00a4\u00a4\u00a4 " + UiText(context, 297) + L": \u00a4\u00a4\u00a4\n" +
                        FormatBootSectorReport(params.objects->mbr);
    SetWindowTextW(context.ui.pages[kPageMbr], ToCrLf(text).c_str());
  }
  Step(context);
}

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
    if (offer.choice_enabled) EnableWindow(ui.mbr_choice_list, TRUE);
    EnableWindow(ui.drive_list, TRUE);
    EnableWindow(ui.fix_mbr_button, TRUE);
  }
  Step(context);
}

}  // namespace

void RunScanSequence(WorkerParams& params) {
  AppContext& context = *params.context;
  ScanHooks(params);
  Status(context, 233);
  ScanClsid(params);
  Step(context);
  for (const RunKeyPath& key : kRunKeyPaths) ScanRunFamily(params, key);
  ScanShellValues(params);
  ScanServiceKeys(params);
  Status(context, 247);
  ScanTasks(params);
  Step(context);
  Status(context, 248);
  ScanUserStartupFolders(params);
  ScanCommonStartupFolder(params);
  Step(context);
  Status(context, 249);
  ScanResidueProcesses(params);
  Step(context);
  ScanNetworkSettings(params);
  Status(context, 254);
  ScanIfeo(params);
  Step(context);
  CheckBuiltInRows(params);
  CheckFiles(params);
  CheckMbr(params);
  Status(context, 266);
  MoveToQuarantine(params);
  Step(context);
  Status(context, 268);
  retrieve_patterns(context.signature_db, *params.patterns, *params.objects, context.detected_families, context.log);
  open_best_help_page(context.signature_db, context.detected_families);
  Step(context);
  SetMbrControls(params);
  context.log.Write(L"Write report");
  if (context.mode == 1) WriteReport(params, 0);
  else if (context.mode == 2) WriteReport(params, 1);
  Step(context);
  AfterMode(params);
}
