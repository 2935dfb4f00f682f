// The program's entry point and the process-wide objects that are built before it runs.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <stdexcept>

#include "app/app_context_win.h"
#include "app/crash_handler_win.h"
#include "app/global_init_win.h"
#include "app/main_window_actions_win.h"
#include "app/prescan_win.h"
#include "app/process_objects_win.h"
#include "platform/string_table_win.h"
#include "ui/main_window_win.h"
#include "ui/rows_win.h"
#include "ui/secondary_windows_win.h"

#ifdef OX_TEST_HOOKS
#include "app/exe/disk_image_roads_win.h"
#include "app/exe/link_log_win.h"
#endif

namespace {

// Built on the thread that becomes the UI thread, before wWinMain.
ProcessObjects g_process;

constexpr int kAcceleratorsId = 109;

#ifdef OX_TEST_HOOKS
// Test builds only: OX_TEST_CRASH makes a thread fail on purpose so that the crash path can be
// driven from outside. The shipped program has none of this.
std::wstring TestCrashRequest() {
  wchar_t value[64] = {};
  DWORD length = GetEnvironmentVariableW(L"OX_TEST_CRASH", value, 64);
  return (length > 0 && length < 64) ? std::wstring(value) : std::wstring();
}

// Test builds only: OX_TEST_SERVICE_URL names the base address of a service run by the test on
// this machine, in place of the build's own.
void UseTestService(AppContext& context) {
  wchar_t url[1024] = {};
  DWORD length = GetEnvironmentVariableW(L"OX_TEST_SERVICE_URL", url, 1024);
  if (length > 0 && length < 1024) context.service_url = url;
}

DWORD WINAPI TestHookPreScan(LPVOID parameter) {
  auto* params = static_cast<WorkerParams*>(parameter);
  std::wstring request = TestCrashRequest();
  if (request == L"worker-throw") {
    RunGuarded(*params->context, [] { throw std::runtime_error("test crash"); });
  } else if (request == L"worker-fault") {
    RunGuarded(*params->context, [] {
      volatile int* nowhere = nullptr;
      *nowhere = 1;
    });
  }
  return PreScanThread(parameter);
}
#endif

LPTHREAD_START_ROUTINE PreScanRoutine() {
#ifdef OX_TEST_HOOKS
  return TestHookPreScan;
#else
  return PreScanThread;
#endif
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show_command) {
  AppContext& context = g_process.context;
  DebugLog& log = context.log;
  InstallCrashFilter(context);

  ParseSwitches(context, GetCommandLineW());
#ifdef OX_TEST_HOOKS
  UseTestDisks(context);
  UseTestService(context);
  UseTestLinkLog();
#endif

  log.Write(L"***** Global Init *****");
  bool initialised = false;
  RunGuarded(context, [&] { initialised = GlobalInit(context, g_process.patterns); });
  if (!initialised) return 0;
  log.Write(L"***** Global Init OK *****");
  ApplyLanguageChoice(context);

  auto* params = static_cast<WorkerParams*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WorkerParams)));
  if (params == nullptr) return 0;
  params->objects = &g_process.objects;
  params->patterns = &g_process.patterns;
  params->context = &context;
  params->reports = &g_process.reports;
  params->kernel = &g_process.kernel;

  log.Write(L"***** GUI Init *****");
  std::uint16_t language = LanguageIdForChoice(context.language_choice);
  std::wstring product = load_text(instance, 101, language);
  context.ui.class_name = load_text(instance, 109, language);
  if (product.empty()) product = kProductName;
  if (context.ui.class_name.empty()) context.ui.class_name = L"OSTRIVEXV8";
  context.ui.instance = instance;
  AttachSecondaryWindows(context.ui);
  if (!RegisterWindowClasses(context.ui)) return 0;

  log.Write(L"Get build number");
  wchar_t title[1024] = {};
  std::swprintf(title, 1024, L"%ls %ls -- v%ls%ls", product.c_str(), load_text(instance, 238, language).c_str(),
                context.version.c_str(), context.system.is_x64_process ? L" _x64_" : L"");
  context.ui.title = title;
  log.Write(L"build number : %s [%s] (x64 : %b)", context.ui.title.c_str(), kBuildDate,
            static_cast<unsigned>(context.system.is_x64_process));

  AttachMainWindowActions(*params);
  if (CreateMainWindow(context.ui, show_command) == nullptr) return 0;
  context.ui.crash_window = CreateCrashWindow(instance);
  context.ui.eula_window = CreateEulaWindow(instance);

  HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(kAcceleratorsId));

  log.Write(L"***** GUI Init OK *****");
#ifdef OX_TEST_HOOKS
  if (TestCrashRequest() == L"ui-throw") RunGuarded(context, [] { throw std::runtime_error("test crash"); });
#endif
  // The buttons go off before the message loop runs: a click queued before the pre-scan thread gets
  // going would otherwise start a mode beside it.
  DisableButtons(context.ui);
  context.ui.prescan_thread = CreateThread(nullptr, 0, PreScanRoutine(), params, 0, nullptr);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (accelerators == nullptr || TranslateAcceleratorW(context.ui.main_window, accelerators, &message) == 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return static_cast<int>(message.wParam);
}
