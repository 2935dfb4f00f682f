/*
 * Runs the work done once at program start on its own thread. PreScanThread sets up the bars and
 * the language, disables the buttons, then hands the scans to RunPreScanScans, which touches the
 * window only through the sink of `scan`. Results travel in the AppContext: the driver and table
 * flags set there steer the later steps and the driver picture. A refused version check or licence
 * ends the whole process after Shutdown; otherwise the buttons come back at the end.
 */
#include "app/prescan_win.h"

#include <commctrl.h>

#include <utility>

#include "app/app_context_win.h"
#include "app/crash_handler_win.h"
#include "app/global_init_win.h"
#include "app/shutdown_win.h"
#include "app/worker_context_win.h"
#include "app/worker_text.h"
#include "app/workers_win.h"
#include "kernel/driver_setup_win.h"
#include "platform/handles_win.h"
#include "proc/process_scan_win.h"
#include "report/online_services_win.h"
#include "report/scan_objects.h"
#include "ui/rows_win.h"

namespace {

constexpr int kDriverLoadedBitmap = 112;

}  // namespace

// The sink is stepped ten times whatever is skipped, because each step stands outside the
// condition of its work. With the two bar steps of PreScanThread that makes the 12 of
// kPreScanSteps, so a step added or dropped here must change that constant too.
void RunPreScanScans(WorkerParams& params, ScanContext& scan) {
  AppContext& context = *params.context;
  DebugLog& log = context.log;
  params.objects->Clear();
  log.Write(L"Clear Objects : 0x%x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(params.objects)));

  log.Write(L"Enum Windows");
  ScanWindows(scan);
  SinkStep(scan);
  ScanProcesses(scan);
  SinkStep(scan);
  ScanHiddenProcesses(scan);
  SinkStep(scan);
  ScanServices(scan);
  SinkStep(scan);

  // Kept in a constant because the driver and the table are loaded in two separate steps under the
  // same condition.
  const bool kernel_steps = !context.system.is_64bit && !context.no_driver;
  if (kernel_steps) {
    log.Write(L"Loading Driver");
    SinkStatus(scan, StatusLine(ScanText(scan, kTextLoadingDriver)));
    context.driver.loaded = InstallAndOpenDriver(scan);
    SinkStatus(scan, StatusLine(ScanText(scan, context.driver.loaded ? kTextDriverLoaded : kTextDriverNotLoaded), L"!"));
    log.Write(L"Driver Loaded : %b", static_cast<unsigned>(context.driver.loaded));
  }
  SinkStep(scan);
  if (kernel_steps) {
    log.Write(L"Loading True SSDT");
    context.true_ssdt_loaded = LoadTrueServiceTable(scan);
    log.Write(L"True SSDT Loaded : %b", static_cast<unsigned>(context.true_ssdt_loaded));
  }
  SinkStep(scan);
  // Needs both results: the table is what gets sent, and the open driver is what receives it. The
  // call returns true when the table was accepted, so its negation is the refusal the report shows
  // later.
  if (context.true_ssdt_loaded && context.driver.loaded) {
    log.Write(L"Send KiServiceTable");
    context.true_ssdt_refused = !SendServiceTable(scan);
  }
  SinkStep(scan);
  if (context.driver.loaded) LocateKernel(scan);
  SinkStep(scan);
  if (context.driver.loaded) {
    log.Write(L"Send PID : %d", static_cast<unsigned>(context.system.process_id));
    SendClientPid(scan);
  }
  SinkStep(scan);
  SinkStep(scan);
}

DWORD WINAPI PreScanThread(LPVOID parameter) {
  auto* params = static_cast<WorkerParams*>(parameter);
  AppContext& context = *params->context;
  RunGuarded(context, [&] {
    DebugLog& log = context.log;
    UiState& ui = context.ui;
    BarBusy(ui.bar_a);
    BarSteps(ui.bar_b, kPreScanSteps);
    // The buttons are disabled before the first scan and enabled only once the licence is
    // accepted, so no mode thread can be started from them while the store is being filled.
    log.Write(L"***** PreScan *****");
    ApplyLanguageChoice(context);
    DisableButtons(ui);

    log.Write(L"Clear ListViews");
    ClearRows(ui.pages[kPageProcesses]);
    ScanContext scan = MakeScanContext(*params);
    RunPreScanScans(*params, scan);
    if (context.driver.loaded) {
      ui.driver_shown_loaded = true;
      SendMessageW(ui.driver_picture, STM_SETIMAGE, IMAGE_BITMAP,
                   reinterpret_cast<LPARAM>(LoadBitmapW(ui.instance, MAKEINTRESOURCEW(kDriverLoadedBitmap))));
    }

    if (context.system.internet_connected) {
      SetStatus(ui, StatusLine(UiText(context, kTextSearchingUpdates)));
      // False means the program must not go on. ExitProcess ends every thread at once without
      // returning, so Shutdown has to remove the driver and the run marker first.
      if (!CheckVersion(context.service_url, context.version, ui.text, log)) {
        Shutdown(context);
        ExitProcess(0);
      }
    }
    BarStep(ui.bar_b);
    LoadPreviousRuns(context, *params->objects);
    BarStep(ui.bar_b);

    SetStatus(ui, L"\t" + UiText(context, kTextPreScanFinished));
    BarIdle(ui.bar_a);
    BarIdle(ui.bar_b);
    if (!AskEula(context)) {
      Shutdown(context);
      ExitProcess(0);
    }
    EnableAfterPreScan(ui);
    log.Write(L"***** PreScan OK *****");
    // The handle goes with the thread; nothing may terminate a reused handle value later.
    Handle own(std::exchange(ui.prescan_thread, nullptr));
  });
  return 0;
}
