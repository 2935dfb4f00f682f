// The console program's entry point: the same core as the window program, no window, no question.
#include <windows.h>

#include <string>
#include <vector>

#include "app/cli/cli_args.h"
#include "app/cli/cli_exit.h"
#include "app/cli/cli_run_win.h"
#include "app/cli/console_sink_win.h"
#include "app/crash_handler_win.h"
#include "app/global_init_win.h"
#include "app/process_objects_win.h"
#include "app/shutdown_win.h"

#ifdef OX_TEST_HOOKS
#include "app/exe/disk_image_roads_win.h"
#include "app/exe/link_log_win.h"
#endif

namespace {

// Built on the main thread before wmain; the crash handler ends a run on it at once, unasked.
ProcessObjects g_process;

#ifdef OX_TEST_HOOKS
// Test builds only: Wine runs every program elevated, so OX_TEST_NOT_ADMIN=1 plays a user without
// administrator rights.
bool TestNotAdmin() {
  wchar_t value[8] = {};
  DWORD length = GetEnvironmentVariableW(L"OX_TEST_NOT_ADMIN", value, 8);
  return length > 0 && length < 8 && std::wstring(value) == L"1";
}

#endif

bool IsAdmin(const AppContext& context) {
#ifdef OX_TEST_HOOKS
  if (TestNotAdmin()) return false;
#endif
  return context.system.is_admin;
}

#ifdef _WIN64
const wchar_t* const kCliName = L"OstrivexCli64";
#else
const wchar_t* const kCliName = L"OstrivexCli";
#endif

int CannotStart(const std::wstring& why) {
  WriteConsoleText(false, why + L"\n");
  return kExitCannotStart;
}

int Run(const CliArgs& args) {
  AppContext& context = g_process.context;
  switch (args.command) {
    case CliCommand::kHelp:
      WriteConsoleText(true, CliHelpText(kCliName));
      return kExitNothingFound;
    case CliCommand::kVersion:
      WriteConsoleText(true, std::wstring(kProductName) + L" " + context.version + L" (" + kBuildDate + L")" +
                                 (context.system.is_x64_process ? L" _x64_" : L"") + L"\n");
      return kExitNothingFound;
    case CliCommand::kNone:
      WriteConsoleText(false, args.error + L"\n\n" + CliHelpText(kCliName));
      return kExitCannotStart;
    case CliCommand::kScan:
    case CliCommand::kDelete:
    case CliCommand::kUndo:
      break;
  }
  if (!IsAdmin(context)) return CannotStart(L"run as administrator: the scan needs an administrator's rights");
  // An undo reads only the run's own backups: it works with a damaged database too.
  if (args.command != CliCommand::kUndo && context.signature_db.handle == nullptr) {
    return CannotStart(L"the signature database inside the program is damaged: get a fresh copy of the program");
  }
  if (!ClaimSingleInstance(context)) return CannotStart(L"Ostrivex is already running");
  if (args.command == CliCommand::kUndo) {
    // Only the run's own backups are read: no pre-scan, no scan.
    const int undone = RunCliUndo(context, args);
    Shutdown(context);
    return undone;
  }
  PrepareRun(context, g_process.patterns);

  WorkerParams params;
  params.objects = &g_process.objects;
  params.patterns = &g_process.patterns;
  params.context = &context;
  params.reports = &g_process.reports;
  params.kernel = &g_process.kernel;
  const int code = args.command == CliCommand::kScan ? RunCliScan(params, args) : RunCliDelete(params, args);
  Shutdown(context);
  return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  AppContext& context = g_process.context;
  InstallCrashFilter(context);
  context.ui.instance = GetModuleHandleW(nullptr);
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const CliArgs args = ParseCliArgs(arguments);
  context.no_driver = args.no_driver;
  context.no_kill = args.no_kill;
#ifdef OX_TEST_HOOKS
  UseTestDisks(context);
  UseTestLinkLog();
#endif
  int code = kExitCannotStart;
  RunGuarded(context, [&] { code = Run(args); });
  return code;
}
