#include "app/crash_handler.h"

#include "ui/text.h"

namespace {

AppContext* g_crash_context = nullptr;

LONG WINAPI UnhandledFault(EXCEPTION_POINTERS*) {
  if (g_crash_context != nullptr) CrashHandler(*g_crash_context);
  return EXCEPTION_EXECUTE_HANDLER;
}

// True when a debug report of this version was already sent (its marker file exists).
bool ReportAlreadySent(const AppContext& context) {
  std::wstring marker = context.system.folders[kFolderTemp] + L"\\" + context.version;
  HANDLE file = CreateFileW(marker.c_str(), GENERIC_READ, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(file);
  DeleteFileW(marker.c_str());
  return false;
}

}  // namespace

void InstallCrashFilter(AppContext& context) {
  g_crash_context = &context;
  SetUnhandledExceptionFilter(UnhandledFault);
}

void CrashHandler(AppContext& context) {
  // The crash window needs the UI thread's message loop: a UI-thread crash cannot ask anything.
  if (GetCurrentThreadId() == context.ui.ui_thread_id) ExitProcess(static_cast<UINT>(-1));
  if (ReportAlreadySent(context)) ExitProcess(static_cast<UINT>(-1));

  std::uint16_t language = LanguageIdForChoice(context.language_choice);
  if (!context.log.enabled) {
    std::wstring text = load_text(context.ui.instance, 339, language);
    MessageBoxW(nullptr, text.c_str(), L"Crash", MB_ICONERROR);
    ExitProcess(static_cast<UINT>(-1));
  }

  ExitProcess(static_cast<UINT>(-1));
}
