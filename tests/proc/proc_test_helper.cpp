// A stand-in for the programs the process checks must find: it sleeps, shows a window with a given
// title, runs as a service, or holds a module loaded, and ends by itself after two minutes so a
// failed test leaves nothing behind.
//   proc_test_helper [sleep [MILLISECONDS]] | window TITLE... | service NAME | load MODULE
#include <windows.h>
#include <shellapi.h>
#include <cstdlib>

namespace {

constexpr DWORD kLifetimeMs = 120000;
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
SERVICE_STATUS g_status = {};
HANDLE g_stop = nullptr;
wchar_t g_service_name[256] = {};

void Report(DWORD state) {
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(g_status_handle, &g_status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_stop);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  g_status_handle = RegisterServiceCtrlHandlerExW(g_service_name, Control, nullptr);
  if (g_status_handle == nullptr) return;
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_stop, kLifetimeMs);
  Report(SERVICE_STOPPED);
}

// One window per title, so a test can show many titles with one process start.
int ShowWindowsWithTitles(wchar_t** titles, int count) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"OxProcTestHelper";
  RegisterClassW(&window_class);
  HWND first = nullptr;
  for (int i = 0; i < count; ++i) {
    HWND window = CreateWindowW(L"OxProcTestHelper", titles[i], WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) return 2;
    if (first == nullptr) first = window;
  }
  SetTimer(first, 1, kLifetimeMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  // Without arguments (as start_program starts it) it sleeps too.
  if (args == nullptr || count < 2 || lstrcmpW(args[1], L"sleep") == 0) {
    // A longer life for tests that keep stand-ins running through a whole Scan.
    DWORD lifetime = (args != nullptr && count >= 3) ? static_cast<DWORD>(_wtoi(args[2])) : 0;
    Sleep(lifetime != 0 ? lifetime : kLifetimeMs);
    return 0;
  }
  if (lstrcmpW(args[1], L"window") == 0 && count >= 3) return ShowWindowsWithTitles(args + 2, count - 2);
  if (lstrcmpW(args[1], L"load") == 0 && count >= 3) {
    if (LoadLibraryW(args[2]) == nullptr) return 4;
    Sleep(kLifetimeMs);
    return 0;
  }
  if (lstrcmpW(args[1], L"service") == 0 && count >= 3) {
    lstrcpynW(g_service_name, args[2], 256);
    SERVICE_TABLE_ENTRYW table[] = {{g_service_name, ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 3;
  }
  return 1;
}
