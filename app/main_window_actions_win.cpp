/*
 * Connects the main window to the work behind it. AttachMainWindowActions stores the worker block
 * and three callbacks in the window state; the window hands the block back as an untyped owner
 * pointer, and OnCommand passes it on to RunMainWindowCommand. Scan, Delete and the hosts, proxy,
 * DNS and shortcut repairs each get a thread of their own through StartMode, whose handle stays in
 * ui.mode_thread. The report, hook restore, boot-sector repair, update check and language switch
 * run on the caller's thread, so the window waits until they return.
 */
#include "app/main_window_actions_win.h"

#include <commctrl.h>

#include <string>

#include "app/app_context_win.h"
#include "app/global_init_win.h"
#include "app/modes_win.h"
#include "app/shutdown_win.h"
#include "app/worker_context_win.h"
#include "app/workers_win.h"
#include "kernel/hook_repair_win.h"
#include "mbr/mbr_repair.h"
#include "mbr/sector_roads_win.h"
#include "mbr/stored_boot_images_win.h"
#include "platform/handles_win.h"
#include "report/online_services_win.h"
#include "report/report_file.h"
#include "report/scan_objects.h"
#include "ui/commands.h"
#include "ui/main_window_win.h"
#include "ui/rows_win.h"

namespace {

// A wait of zero milliseconds only polls: WAIT_TIMEOUT means the thread has not ended yet. A null
// handle counts as not running.
bool ThreadRuns(HANDLE thread) { return thread != nullptr && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT; }

void StartMode(AppContext& context, WorkerParams* params, LPTHREAD_START_ROUTINE routine) {
  // The previous mode has ended (the buttons were off while it ran); only its handle is left.
  if (context.ui.mode_thread != nullptr && !ThreadRuns(context.ui.mode_thread)) {
    // Handle closes the old thread handle when this block ends; without it, each mode started
    // would leave one handle open.
    Handle ended(context.ui.mode_thread);
  }
  context.ui.mode_thread = CreateThread(nullptr, 0, routine, params, 0, nullptr);
}

void StartReport(AppContext& context, const WorkerParams& params) {
  std::wstring application = context.system.folders[kFolderSystem] + L"\\notepad.exe";
  // CreateProcessW gets the program separately, so this string is the whole command line the new
  // process sees. The leading blank stands where the program name would be, which keeps the report
  // path from being taken for it. The string must be writable, hence data() on a local copy.
  std::wstring command = L" " + CurrentReportPath(params.reports);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    // Both handles are closed at once because nothing waits for the editor; closing them does not
    // end it.
    Handle thread(process.hThread);
    Handle started(process.hProcess);
  }
}

void RunFixMbr(AppContext& context, WorkerParams& params) {
  std::wstring drive_text;
  std::wstring choice;
  ReadComboText(context.ui.drive_list, drive_text);
  ReadComboText(context.ui.mbr_choice_list, choice);
  std::uint32_t drive = ParseDriveNumber(drive_text);
  SuspendForeignThreads(context.driver);
  std::wstring error;
  // The context's own roads win when set, as UseTestDisks does; otherwise the repair goes to the
  // real drives.
  const SectorRoads& roads = context.sector_roads != nullptr ? *context.sector_roads : SystemSectorRoads();
  if (!AtaPassThroughOnThisWindows()) {
    context.log.Write(L"[FIXMBR] No ATA pass-through on this Windows: repair refused");
    std::wstring message = L"[" + UiText(context, 326) + L"] " + UiText(context, kTextNoAtaPassThrough);
    MessageBoxW(nullptr, message.c_str(), UiText(context, 396).c_str(), MB_ICONERROR);
    return;
  }
  // On success the entry for this drive holds the path of the saved sector, which the message
  // shows. On failure the text in error is shown instead.
  if (FixBootSector(params.objects->mbr, drive, choice, roads, ProgramBootImages(), context.log, error)) {
    // Where the sector as it was lies, should the machine not start afterwards.
    std::wstring message = UiText(context, 327) + L"\n" + params.objects->mbr[drive].sector_copy;
    MessageBoxW(nullptr, message.c_str(), UiText(context, 395).c_str(), MB_ICONINFORMATION);
  } else {
    std::wstring message = L"[" + UiText(context, 326) + L"] " + error;
    MessageBoxW(nullptr, message.c_str(), UiText(context, 396).c_str(), MB_ICONERROR);
  }
}

// The selected rows of the Driver tab, while the AntiRootkit box stays checked.
void RestoreSelectedHooks(AppContext& context, WorkerParams& params) {
  HWND list = context.ui.pages[kPageHooks];
  ScanContext scan = MakeScanContext(params);
  int row = -1;
  for (;;) {
    // The box is read again on every pass, so clearing it stops the loop before the next row is
    // repaired.
    if (SendMessageW(context.ui.option_boxes[2], BM_GETCHECK, 0, 0) != BST_CHECKED) return;
    // The search begins after the given row, so the initial -1 includes row 0. The message returns
    // -1 when no selected row follows.
    row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED));
    if (row < 0) return;
    std::wstring cells[4];
    // The texts are copied out before the repair because ClearRows below empties the list they
    // come from.
    for (int column = 0; column < 4; ++column) cells[column] = RowText(list, row, column);
    FixHookRow(scan, cells[0], cells[1], cells[2], cells[3], context.true_ssdt_loaded);
    ClearRows(list);
    // Without the driver there is no new scan; the list stays empty and the next search ends the
    // loop.
    if (context.driver.loaded) RescanHooks(scan);
  }
}

// The choice is stored first, since both calls after it depend on it: ApplyLanguageChoice reads it
// from the context, and the window's text lookup points at it.
void SwitchLanguage(AppContext& context, HWND window, std::uint32_t choice) {
  context.language_choice = choice;
  ApplyLanguageChoice(context);
  BuildMainWindow(context.ui, window, true);
}

void OnCommand(void* owner, HWND window, std::uint32_t id) { RunMainWindowCommand(*static_cast<WorkerParams*>(owner), window, id); }

// Closing after a Scan that found entries but before any Delete asks first.
bool MayClose(void* owner) {
  const WorkerParams& params = *static_cast<WorkerParams*>(owner);
  const AppContext& context = *params.context;
  // A Delete run sets items_deleted. With no entries found there is nothing left undone, so the
  // question is skipped as well.
  if (context.items_deleted || params.objects->registry_entries.empty()) return true;
  return MessageBoxW(nullptr, UiText(context, kTextNothingDeletedQuit).c_str(), L"", MB_ICONWARNING | MB_YESNO) == IDYES;
}

void Destroyed(void* owner) { Shutdown(*static_cast<WorkerParams*>(owner)->context); }

}  // namespace

// The window state keeps raw pointers to params and to language_choice, so both must outlive the
// window. The lookup follows later language changes without being attached again. ui.instance must
// already be set, as it is passed to the lookup here.
void AttachMainWindowActions(WorkerParams& params) {
  AppContext& context = *params.context;
  context.ui.text = TextLookup{context.ui.instance, &context.language_choice};
  context.ui.actions = MainWindowActions{&params, OnCommand, MayClose, Destroyed};
}

void RunMainWindowCommand(WorkerParams& params, HWND window, std::uint32_t id) {
  AppContext& context = *params.context;
  switch (id) {
    case kCmdScan: StartMode(context, &params, ScanModeThread); return;
    case kCmdDelete: StartMode(context, &params, DeleteModeThread); return;
    case kCmdFixHost: StartMode(context, &params, HostsFixThread); return;
    case kCmdFixProxy: StartMode(context, &params, ProxyFixThread); return;
    case kCmdFixDns: StartMode(context, &params, DnsFixThread); return;
    case kCmdFixShortcuts: StartMode(context, &params, ShortcutFixThread); return;
    case kCmdReport: StartReport(context, params); return;
    case kCmdRestoreHook: RestoreSelectedHooks(context, params); return;
    case kCmdFixMbr: RunFixMbr(context, params); return;
    case kCmdCheckUpdates:
      // Without a connection the check is skipped. When CheckVersion returns false the program
      // ends here, and Shutdown is called directly because ExitProcess does not wait for the
      // window's Destroyed callback.
      if (context.system.internet_connected &&
          !CheckVersion(context.service_url, context.version, context.ui.text, context.log)) {
        Shutdown(context);
        ExitProcess(0);
      }
      return;
    default:
      // Zero means the id is no language command either, and it is ignored.
      if (std::uint32_t choice = LanguageChoiceForCommand(id); choice != 0) SwitchLanguage(context, window, choice);
      return;
  }
}
