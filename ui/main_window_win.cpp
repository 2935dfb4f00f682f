#include "ui/main_window.h"

#include "app/shutdown.h"
#include "report/scan_objects.h"
#include "ui/text.h"

namespace {

constexpr int kMainMenuId = 109;
constexpr int kIconId = 107;
constexpr int kSmallIconId = 108;

WorkerParams* ParamsOf(HWND window) {
  return reinterpret_cast<WorkerParams*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void EndThread(HANDLE& thread) {
  if (thread == nullptr) return;
  TerminateThread(thread, 0);
  CloseHandle(thread);
  thread = nullptr;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_CLOSE: {
      WorkerParams* params = ParamsOf(window);
      if (params != nullptr && !params->context->items_deleted && !params->objects->registry_entries.empty()) {
        AppContext& context = *params->context;
        std::wstring question = load_text(context.ui.instance, 329, LanguageIdForChoice(context.language_choice));
        if (MessageBoxW(window, question.c_str(), kProductName, MB_YESNO | MB_ICONQUESTION) != IDYES) return 0;
      }
      DestroyWindow(window);
      return 0;
    }
    case WM_DESTROY: {
      WorkerParams* params = ParamsOf(window);
      if (params != nullptr) {
        AppContext& context = *params->context;
        Shutdown(context);
        EndThread(context.ui.prescan_thread);
        EndThread(context.ui.mode_thread);
        EndThread(context.ui.blink_thread);
      }
      PostQuitMessage(0);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool RegisterOne(const UiState& ui, const wchar_t* name, WNDPROC procedure, const wchar_t* menu) {
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = ui.instance;
  window_class.hIcon = LoadIconW(ui.instance, MAKEINTRESOURCEW(kIconId));
  window_class.hIconSm = LoadIconW(ui.instance, MAKEINTRESOURCEW(kSmallIconId));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  window_class.lpszMenuName = menu;
  window_class.lpszClassName = name;
  return RegisterClassExW(&window_class) != 0;
}

}  // namespace

bool RegisterWindowClasses(const UiState& ui) {
  // The menu joins the class once its resource is in the program.
  const wchar_t* menu = FindResourceW(ui.instance, MAKEINTRESOURCEW(kMainMenuId), MAKEINTRESOURCEW(4)) != nullptr
                            ? MAKEINTRESOURCEW(kMainMenuId)
                            : nullptr;
  if (!RegisterOne(ui, ui.class_name.c_str(), MainWindowProc, menu)) return false;
  for (const wchar_t* name : {L"child", L"eula", L"donate", L"about"}) RegisterOne(ui, name, DefWindowProcW, nullptr);
  return true;
}

HWND CreateMainWindow(WorkerParams& params, int show_command) {
  UiState& ui = params.context->ui;
  HWND window = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CLIENTEDGE, ui.class_name.c_str(), ui.title.c_str(),
                                WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, 0, 800, 600, nullptr,
                                nullptr, ui.instance, &params);
  if (window == nullptr) return nullptr;
  ShowWindow(window, show_command);
  UpdateWindow(window);
  ui.main_window = window;
  return window;
}
