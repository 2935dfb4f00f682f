#include "app/crash_handler_win.h"

#include <cwchar>

#include "app/app_context_win.h"
#include "platform/handles_win.h"
#include "platform/string_table_win.h"
#include "report/maker_links.h"
#include "report/online_services_win.h"
#include "ui/secondary_windows_win.h"

namespace {

AppContext* g_crash_context = nullptr;

LONG WINAPI UnhandledFault(EXCEPTION_POINTERS*) {
  if (g_crash_context != nullptr) CrashHandler(*g_crash_context);
  return EXCEPTION_EXECUTE_HANDLER;
}

std::wstring VersionMarker(const AppContext& context) {
  return context.system.folders[kFolderTemp] + L"\\" + context.version;
}

// True when a debug report of this version was already sent (its marker file exists).
bool ReportAlreadySent(const AppContext& context) {
  std::wstring marker = VersionMarker(context);
  {
    Handle file(CreateFileW(marker.c_str(), GENERIC_READ, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError() == ERROR_FILE_EXISTS;
  }
  DeleteFileW(marker.c_str());
  return false;
}

// Sends this run's debug log to the upload service with the address typed into the crash window,
// or the placeholder when the box is empty; true when the request was sent.
bool UploadDebugLog(const AppContext& context, const std::wstring& typed_email) {
  const std::wstring email = typed_email.empty() ? std::wstring(kUploadPlaceholderEmail) : typed_email.substr(0, 1024);
  return UploadFile(ServiceEndpoint(context.service_url, kUploadPath), context.log.path, email);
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
    std::wstring text = load_text(context.ui.instance, kTextCrashRestart, language);
    MessageBoxW(nullptr, text.c_str(), L"Crash", MB_ICONERROR);
    ExitProcess(static_cast<UINT>(-1));
  }

  UiState& ui = context.ui;
  // The event and the text are ready before the window shows: an answer given at once must not be
  // lost, and the user never sees an empty question.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, kCrashEventName);
  ui.crash_event = event;
  wchar_t message[1024] = {};
  std::swprintf(message, 1024, L"%ls%ls", load_text(ui.instance, kTextCrashSendLog, language).c_str(), context.log.path.c_str());
  SetCrashMessage(ui.crash_window, message);
  ShowWindow(ui.crash_window, SW_SHOW);
  UpdateWindow(ui.crash_window);
  if (event != nullptr) WaitForSingleObject(event, INFINITE);

  if (ui.answer == 1) {
    ShowWindow(ui.crash_window, SW_HIDE);
    if (UploadDebugLog(context, CrashEmail(ui.crash_window))) {
      Handle marker(CreateFileW(VersionMarker(context).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
      MessageBoxW(nullptr, load_text(ui.instance, kTextReportSent, language).c_str(), L"Info", MB_ICONINFORMATION);
    } else {
      MessageBoxW(nullptr, L"Error", nullptr, MB_ICONERROR);
    }
  } else {
    ShowWindow(ui.crash_window, SW_HIDE);
  }
  ui.answer = -1;
  if (event != nullptr) ResetEvent(event);
  ExitProcess(static_cast<UINT>(-1));
}
