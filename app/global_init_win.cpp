/*
 * Prepares a run before a window exists: it reads the switches, makes sure no second instance is
 * at work, fills the pattern lists and raises the process's rights and priority. GlobalInit joins
 * ClaimSingleInstance and PrepareRun, and the second runs only if the first succeeds. Results go
 * into the shared AppContext and PatternLists, which the worker threads use later.
 * ApplyLanguageChoice stands apart, because it acts on the calling thread and has to be repeated
 * on each thread that shows text.
 */
#include "app/global_init_win.h"

#include <windows.h>
#include <shellapi.h>

#include "app/app_context_win.h"
#include "db/signature_lookups.h"
#include "platform/privileges_win.h"
#include "platform/string_table_win.h"
#include "platform/system_info_win.h"

namespace {

std::wstring UserLanguageName() {
  wchar_t name[128] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGLANGUAGE, name, 128) == 0) return L"English";
  return name;
}

}  // namespace

void ParseSwitches(AppContext& context, const wchar_t* command_line) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(command_line, &count);
  if (arguments == nullptr) return;
  // Starts at 1 because the first argument is the program name.
  for (int i = 1; i < count; ++i) {
    if (lstrcmpiW(arguments[i], L"-nodriver") == 0) {
      context.no_driver = true;
    } else if (lstrcmpiW(arguments[i], L"-nokill") == 0) {
      context.no_kill = true;
    }
  }
  // CommandLineToArgvW returns the array and its strings as one block, so a single LocalFree
  // releases them all.
  LocalFree(arguments);
}

void ApplyLanguageChoice(const AppContext& context) {
  std::uint16_t language_id = LanguageIdForChoice(context.language_choice);
  if (language_id == 0) return;
  // SetThreadUILanguage exists from Vista on; older systems follow the thread locale.
  using SetThreadUILanguageFn = LANGID(WINAPI*)(LANGID);
  // The function is looked up at run time, since a direct import would keep the program from
  // loading on systems without it. The module handle is not counted and needs no release.
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  auto set_ui_language = kernel != nullptr ? reinterpret_cast<SetThreadUILanguageFn>(reinterpret_cast<void*>(
                                                 GetProcAddress(kernel, "SetThreadUILanguage")))
                                           : nullptr;
  if (set_ui_language != nullptr) set_ui_language(language_id);
  SetThreadLocale(MAKELCID(language_id, SORT_DEFAULT));
}

bool ClaimSingleInstance(AppContext& context) {
  DebugLog& log = context.log;
  context.ui.version = context.version;
  context.ui.build_date = kBuildDate;
  context.ui.is_x64 = context.system.is_x64_process;

  log.Write(L"Has crashed before : %b", static_cast<unsigned>(log.enabled));

  log.Write(L"Create mutex : %s", kProductName);
  // CreateMutexW also returns a valid handle when the name already exists; the last error alone
  // tells the two cases apart. It is cleared first and read straight after the call, before a log
  // write could change it.
  SetLastError(ERROR_SUCCESS);
  context.single_instance_mutex = CreateMutexW(nullptr, FALSE, kProductName);
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  log.Write(L"Mutex Created : 0x%x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(context.single_instance_mutex)));
  return true;
}

bool GlobalInit(AppContext& context, PatternLists& lists) {
  if (!ClaimSingleInstance(context)) {
    MessageBoxW(nullptr, L"Ostrivex is already running", L"Error", MB_ICONWARNING);
    return false;
  }
  PrepareRun(context, lists);
  return true;
}

void PrepareRun(AppContext& context, PatternLists& lists) {
  DebugLog& log = context.log;
  log.Write(L"Fill lists");
  BuildPathMacros(context.system, lists.macros);
  load_particular_files(context.signature_db, lists);
  context.ui_language_name = UserLanguageName();
  log.Write(L"OS Language : %s", context.ui_language_name.c_str());
  load_signatures(context.signature_db, lists);
  load_patterns(context.signature_db, lists);

  log.Write(L"Take Privileges");
  // Each privilege may or may not yield an owner SID. An empty result does not overwrite an
  // earlier one, so the last SID obtained is the one TakeOwnProcess gets below.
  for (const wchar_t* privilege : kStartupPrivileges) {
    OwnerSid result = EnablePrivilege(privilege);
    if (result) context.owner_sid = std::move(result);
  }

  log.Write(L"Modify Token");
  if (context.owner_sid) TakeOwnProcess(context.system.process_id, context.owner_sid);
  ProtectOwnProcess(context.system.process_id);

  log.Write(L"Set priority to HIGH");
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);

  log.Write(L"Getting Operating System");
  // The id passes through a local and is stored back after the call, so the context holds the
  // value as OsDescription left it.
  std::uint32_t os_id = context.system.os_id;
  std::wstring os_name = OsDescription(os_id);
  context.system.os_id = os_id;
  log.Write(L"Os Getted : %s", os_name.c_str());
}
