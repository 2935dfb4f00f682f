#include "app/prescan.h"

#include "app/app_context.h"
#include "app/crash_handler.h"
#include "app/global_init.h"
#include "report/scan_objects.h"

DWORD WINAPI PreScanThread(LPVOID parameter) {
  auto* params = static_cast<WorkerParams*>(parameter);
  AppContext& context = *params->context;
  RunGuarded(context, [&] {
    DebugLog& log = context.log;
    log.Write(L"***** PreScan *****");
    ApplyLanguageChoice(context);
    log.Write(L"Clear ListViews");
    params->objects->Clear();
    log.Write(L"Clear Objects : 0x%x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(params->objects)));
    log.Write(L"***** PreScan OK *****");
    // The handle goes with the thread; nothing may terminate a reused handle value later.
    HANDLE own = context.ui.prescan_thread;
    context.ui.prescan_thread = nullptr;
    if (own != nullptr) CloseHandle(own);
  });
  return 0;
}
