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

constexpr std::uint32_t kPreScanSteps = 12;
constexpr int kDriverLoadedBitmap = 112;

}  // namespace

DWORD WINAPI PreScanThread(LPVOID parameter) {
  auto* params = static_cast<WorkerParams*>(parameter);
  AppContext& context = *params->context;
  RunGuarded(context, [&] {
    DebugLog& log = context.log;
    UiState& ui = context.ui;
    BarBusy(ui.bar_a);
    BarSteps(ui.bar_b, kPreScanSteps);
    log.Write(L"***** PreScan *****");
    ApplyLanguageChoice(context);
    DisableButtons(ui);

    log.Write(L"Clear ListViews");
    ClearRows(ui.pages[kPageProcesses]);
    params->objects->Clear();
    log.Write(L"Clear Objects : 0x%x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(params->objects)));

    ScanContext scan = MakeScanContext(*params);
    log.Write(L"Enum Windows");
    ScanWindows(scan);
    BarStep(ui.bar_b);
    ScanProcesses(scan);
    BarStep(ui.bar_b);
    ScanHiddenProcesses(scan);
    BarStep(ui.bar_b);
    ScanServices(scan);
    BarStep(ui.bar_b);

    const bool kernel_steps = !context.system.is_64bit && !context.no_driver;
    if (kernel_steps) {
      log.Write(L"Loading Driver");
      SetStatus(ui, StatusLine(UiText(context, kTextLoadingDriver)));
      context.driver.loaded = InstallAndOpenDriver(scan);
      if (context.driver.loaded) {
        ui.driver_shown_loaded = true;
        SetStatus(ui, StatusLine(UiText(context, kTextDriverLoaded), L"!"));
        SendMessageW(ui.driver_picture, STM_SETIMAGE, IMAGE_BITMAP,
                     reinterpret_cast<LPARAM>(LoadBitmapW(ui.instance, MAKEINTRESOURCEW(kDriverLoadedBitmap))));
      } else {
        SetStatus(ui, StatusLine(UiText(context, kTextDriverNotLoaded), L"!"));
      }
      log.Write(L"Driver Loaded : %b", static_cast<unsigned>(context.driver.loaded));
    }
    BarStep(ui.bar_b);
    if (kernel_steps) {
      log.Write(L"Loading True SSDT");
      context.true_ssdt_loaded = LoadTrueServiceTable(scan);
      log.Write(L"True SSDT Loaded : %b", static_cast<unsigned>(context.true_ssdt_loaded));
    }
    BarStep(ui.bar_b);
    if (context.true_ssdt_loaded && context.driver.loaded) {
      log.Write(L"Send KiServiceTable");
      SendServiceTable(scan);
    }
    BarStep(ui.bar_b);
    if (context.driver.loaded) LocateKernel(scan);
    BarStep(ui.bar_b);
    if (context.driver.loaded) {
      log.Write(L"Send PID : %d", static_cast<unsigned>(context.system.process_id));
      SendClientPid(scan);
    }
    BarStep(ui.bar_b);
    BarStep(ui.bar_b);

    if (context.system.internet_connected) {
      SetStatus(ui, StatusLine(UiText(context, kTextSearchingUpdates)));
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
