/*
 * Builds the crash, EULA, donate and about windows and answers their messages. Each Create
 * function goes through CreateTopLevel, and the window procedure adds the controls while WM_CREATE
 * is handled, inside that call. The texts, the instance and the rich edit class come from the
 * shared g_ui, so AttachSecondaryWindows must run before the crash or EULA window is made; the
 * other two set it themselves. A Yes or No click stores its answer there and signals a named
 * event, while links go to OpenLink.
 */
#include "ui/secondary_windows_win.h"

#include <richedit.h>

#include <cwchar>

#include "platform/handles_win.h"
#include "platform/open_link_win.h"
#include "platform/string_table_win.h"
#include "report/maker_links.h"
#include "ui/rows_win.h"

namespace {

// Not owned: the UiState has to outlive the windows. While it is null, Text gives empty strings
// and Instance the module of the running program.
UiState* g_ui = nullptr;

constexpr int kCrashMessageId = 180;
constexpr int kCrashEmailId = 181;
constexpr int kEulaTextId = 182;
constexpr int kDonateEurId = 168;
constexpr int kDonateUsdId = 169;
constexpr int kAboutOkId = 172;

constexpr const wchar_t* kBlogLink = L"http://blog.ostrivex.example/";
constexpr const wchar_t* kSocialLinks[3] = {L"http://social.ostrivex.example/ostrivex",
                                            L"http://micro.ostrivex.example/ostrivex",
                                            L"http://video.ostrivex.example/ostrivex"};
constexpr const wchar_t* kMailLink = L"mailto:contact@ostrivex.example";

std::wstring Text(std::uint32_t id) {
  if (g_ui == nullptr) return std::wstring();
  return LookupText(g_ui->text, id);
}

HINSTANCE Instance() { return g_ui != nullptr ? g_ui->instance : GetModuleHandleW(nullptr); }

HFONT ArialFont(int height, int weight) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial");
}

HWND Child(HWND parent, const wchar_t* window_class, const std::wstring& text, DWORD style, int x, int y, int w, int h,
           int id, HFONT font, DWORD ex_style = 0) {
  // For a child window the menu parameter carries the control id, which GetDlgItem and WM_COMMAND
  // use later.
  HWND control = CreateWindowExW(ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                                 parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT)),
               TRUE);
  return control;
}

HWND Picture(HWND parent, int bitmap, DWORD style, int x, int y, int w, int h, int id) {
  // A bitmap static resizes itself to its picture, so w and h hold when SS_CENTERIMAGE is given,
  // as for the donate picture.
  HWND control = Child(parent, L"STATIC", L"", SS_BITMAP | style, x, y, w, h, id, nullptr);
  SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(LoadBitmapW(Instance(), MAKEINTRESOURCEW(bitmap))));
  return control;
}

// Centred on the desktop, topmost, dialog frame, no owner.
HWND CreateTopLevel(const wchar_t* window_class, const std::wstring& title, DWORD style, int width, int height,
                    int show) {
  RECT desktop = {};
  GetWindowRect(GetDesktopWindow(), &desktop);
  // On a 1024 by 768 desktop a 400 by 250 window gets x = 512 - 200 = 312 and y = 384 - 125 = 259.
  // WM_CREATE is handled before this call returns, so the controls exist once the caller has the
  // handle.
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, window_class, title.c_str(), style,
                                desktop.right / 2 - width / 2, desktop.bottom / 2 - height / 2, width, height,
                                nullptr, nullptr, Instance(), nullptr);
  if (window == nullptr) return nullptr;
  ShowWindow(window, show);
  UpdateWindow(window);
  return window;
}

void Answer(const wchar_t* event_name, std::int32_t answer) {
  // Stored before the event is set, so that a thread woken by it finds the new answer.
  if (g_ui != nullptr) g_ui->answer = answer;
  // Opens an existing event and creates none; when nobody has made it, the answer is stored and
  // nothing is signalled.
  Handle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name));
  if (event) SetEvent(event.get());
}

// White for the window's own static, edit and button controls; the label colour for the About
// window's labels.
LRESULT WhiteColour(HWND window, WPARAM dc, LPARAM control) {
  if (GetParent(reinterpret_cast<HWND>(control)) != window) return 0;
  SetBkMode(reinterpret_cast<HDC>(dc), TRANSPARENT);
  // User data is 0 unless set, so just the two labels marked in AboutWindowProc change their text
  // colour.
  if (GetWindowLongPtrW(reinterpret_cast<HWND>(control), GWLP_USERDATA) == 1) {
    SetTextColor(reinterpret_cast<HDC>(dc), RGB(30, 32, 105));
  }
  return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
}

bool IsColourMessage(UINT message) {
  // A read-only edit asks with WM_CTLCOLORSTATIC, a writable one with WM_CTLCOLOREDIT, so both are
  // needed.
  return message == WM_CTLCOLORSTATIC || message == WM_CTLCOLOREDIT || message == WM_CTLCOLORBTN;
}

HWND LinkRow(HWND parent, const std::wstring& url, int x, int y, HFONT font) {
  HWND row = Child(parent, g_ui != nullptr ? g_ui->rich_edit_class : L"RICHEDIT50W", L"", ES_READONLY, x, y, 327, 20, 0, font);
  // Detection and the link event are switched on before the text is set, as the address is
  // recognised when it arrives; without ENM_LINK the About window would get no EN_LINK for a
  // click.
  SendMessageW(row, EM_AUTOURLDETECT, TRUE, 0);
  SendMessageW(row, EM_SETEVENTMASK, 0, ENM_LINK);
  SetWindowTextW(row, url.c_str());
  return row;
}

}  // namespace

void AttachSecondaryWindows(UiState& ui) { g_ui = &ui; }

HWND CreateCrashWindow(HINSTANCE) { return CreateTopLevel(L"child", L"Debug log sending", WS_OVERLAPPED, 400, 250, SW_HIDE); }

HWND CreateEulaWindow(HINSTANCE) {
  return CreateTopLevel(L"eula", L"Eula - Please read", WS_OVERLAPPED, 600, 400, SW_HIDE);
}

HWND CreateDonateWindow(UiState& ui, const std::wstring& title) {
  g_ui = &ui;
  return CreateTopLevel(L"donate", title, WS_OVERLAPPED | WS_SYSMENU, 300, 250, SW_SHOW);
}

HWND CreateAboutWindow(UiState& ui, const std::wstring& title) {
  g_ui = &ui;
  return CreateTopLevel(L"about", title, WS_OVERLAPPED | WS_SYSMENU, 450, 350, SW_SHOW);
}

void SetCrashMessage(HWND crash_window, const std::wstring& text) {
  SetWindowTextW(GetDlgItem(crash_window, kCrashMessageId), text.c_str());
}

std::wstring CrashEmail(HWND crash_window) {
  // Holds 1023 characters and the null; longer input is cut, and an empty field gives an empty
  // string.
  wchar_t email[1024] = {};
  GetWindowTextW(GetDlgItem(crash_window, kCrashEmailId), email, 1024);
  return email;
}

void SetEulaText(HWND eula_window, const std::wstring& text) {
  SetWindowTextW(GetDlgItem(eula_window, kEulaTextId), text.c_str());
}

LRESULT CALLBACK CrashWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      HFONT bold = ArialFont(16, 700);
      Child(window, L"BUTTON", L"Crash", BS_GROUPBOX, 10, 0, 375, 205, 0, bold);
      Child(window, L"STATIC", L"", SS_EDITCONTROL, 25, 25, 355, 105, kCrashMessageId, nullptr);
      Child(window, L"STATIC", L"@mail", 0, 65, 137, 50, 22, 0, nullptr);
      Child(window, L"EDIT", L"", ES_AUTOHSCROLL, 135, 135, 200, 22, kCrashEmailId, nullptr, WS_EX_CLIENTEDGE);
      Child(window, L"BUTTON", Text(340), BS_PUSHBUTTON, 98, 175, 70, 20, kAnswerYesId, nullptr);
      Child(window, L"BUTTON", Text(341), BS_PUSHBUTTON, 231, 175, 70, 20, kAnswerNoId, nullptr);
      return 0;
    }
    case WM_COMMAND:
      // A button click has notification code 0; other codes, such as those the e-mail field sends
      // while text is typed, go to DefWindowProcW.
      if (HIWORD(wparam) != 0) break;
      // The window stays open after the answer, so CrashEmail can still read the field once the
      // event is set.
      if (LOWORD(wparam) == kAnswerYesId) Answer(kCrashEventName, 1);
      if (LOWORD(wparam) == kAnswerNoId) Answer(kCrashEventName, 0);
      return 0;
    default:
      if (IsColourMessage(message)) return WhiteColour(window, wparam, lparam);
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK EulaWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      HFONT bold = ArialFont(16, 700);
      Child(window, L"BUTTON", Text(383), BS_GROUPBOX, 5, 5, 585, 330, 0, bold);
      Child(window, L"EDIT", L"", ES_READONLY | ES_MULTILINE | WS_VSCROLL, 10, 25, 580, 300, kEulaTextId, nullptr);
      Child(window, L"BUTTON", Text(381), BS_PUSHBUTTON, 165, 340, 70, 20, kAnswerYesId, bold);
      Child(window, L"BUTTON", Text(382), BS_PUSHBUTTON, 365, 340, 70, 20, kAnswerNoId, bold);
      return 0;
    }
    case WM_COMMAND:
      if (HIWORD(wparam) != 0) break;
      // The crash window writes the same answer field; the event name tells the waiters apart.
      if (LOWORD(wparam) == kAnswerYesId) Answer(kEulaEventName, 1);
      if (LOWORD(wparam) == kAnswerNoId) Answer(kEulaEventName, 0);
      return 0;
    default:
      if (IsColourMessage(message)) return WhiteColour(window, wparam, lparam);
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK DonateWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      HFONT bold16 = ArialFont(16, 700);
      HFONT bold18 = ArialFont(18, 700);
      Picture(window, 113, SS_CENTERIMAGE | SS_NOTIFY, 105, 5, 90, 36, 170);
      Child(window, L"BUTTON", Text(379), BS_GROUPBOX, 5, 53, 285, 125, 0, bold18);
      Child(window, L"EDIT", Text(272), ES_READONLY | ES_MULTILINE, 10, 73, 275, 95, 0, bold16);
      Child(window, L"BUTTON", L"EUR (\u20AC)", BS_PUSHBUTTON, 65, 190, 70, 25, kDonateEurId, bold16);
      Child(window, L"BUTTON", L"USD ($)", BS_PUSHBUTTON, 165, 190, 70, 25, kDonateUsdId, bold16);
      return 0;
    }
    case WM_COMMAND:
      if (HIWORD(wparam) != 0) break;
      if (LOWORD(wparam) == kDonateEurId) OpenLink(kDonateEurLink);
      if (LOWORD(wparam) == kDonateUsdId) OpenLink(kDonateUsdLink);
      return 0;
    default:
      if (IsColourMessage(message)) return WhiteColour(window, wparam, lparam);
      break;
  }
  // WM_CLOSE ends here too: the close box of the title bar makes DefWindowProcW destroy the
  // window.
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK AboutWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      HFONT top = ArialFont(16, 550);
      HFONT links = ArialFont(14, 400);
      HFONT button = ArialFont(16, 500);
      const UiState* ui = g_ui;
      wchar_t first[256] = {};
      // %ls asks for a wide string with any C library. For version 1.2, build date D and 64 bits
      // the line ends in "V1.2 _x64_ [D]"; without a state the parts are empty.
      std::swprintf(first, 256, L"Ostrivex V%ls%ls [%ls]", ui ? ui->version.c_str() : L"",
                    (ui && ui->is_x64) ? L" _x64_" : L"", ui ? ui->build_date.c_str() : L"");
      Picture(window, 130, SS_NOTIFY, 5, 5, 100, 49, 173);
      Child(window, L"EDIT", first, ES_READONLY | ES_MULTILINE, 120, 5, 320, 24, 0, top);
      Child(window, L"EDIT", Text(238), ES_READONLY | ES_MULTILINE, 120, 29, 320, 24, 0,
            top);
      HWND website = Child(window, L"EDIT", Text(388) + L" :", ES_READONLY, 10, 74, 102, 20, 0, links);
      HWND tutorial = Child(window, L"EDIT", Text(392) + L" :", ES_READONLY, 10, 99, 102, 20, 0, links);
      // Marks the two labels for their own text colour.
      SetWindowLongPtrW(website, GWLP_USERDATA, 1);
      SetWindowLongPtrW(tutorial, GWLP_USERDATA, 1);
      LinkRow(window, Text(333), 112, 74, links);
      LinkRow(window, Text(335), 112, 99, links);
      // The arrays run in parallel, one slot per row, and each text sits 7 below the top of its
      // picture: 122 and 129, 247 and 254. A new row needs a slot in each array and a higher loop
      // limit.
      const int picture_tops[5] = {122, 152, 182, 212, 247};
      const int pictures[5] = {134, 131, 132, 133, 135};
      const int row_tops[5] = {129, 159, 189, 219, 254};
      const wchar_t* addresses[5] = {kBlogLink, kSocialLinks[0], kSocialLinks[1], kSocialLinks[2], kMailLink};
      for (int i = 0; i < 5; ++i) {
        Picture(window, pictures[i], 0, 10, picture_tops[i], 32, 32, 0);
        LinkRow(window, addresses[i], 112, row_tops[i], links);
      }
      Child(window, L"BUTTON", L"OK", BS_PUSHBUTTON, 190, 290, 70, 25, kAboutOkId, button);
      return 0;
    }
    case WM_COMMAND:
      if (HIWORD(wparam) != 0) break;
      if (LOWORD(wparam) == kAboutOkId) DestroyWindow(window);
      return 0;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      // lparam points to an ENLINK just for this code; other notifications share no more than the
      // NMHDR at its start.
      if (header->code == EN_LINK) {
        auto* link = reinterpret_cast<ENLINK*>(lparam);
        // Link events come for mouse moves and presses as well; acting on the release opens the
        // link once per click.
        if (link->msg == WM_LBUTTONUP) {
          // EM_GETSELTEXT copies the selection, so the link's range is selected first.
          SendMessageW(header->hwndFrom, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&link->chrg));
          wchar_t url[1024] = {};
          LONG length = link->chrg.cpMax - link->chrg.cpMin;
          // EM_GETSELTEXT is given no buffer size, so the range is checked first: 28 characters
          // pass, while 1024 would leave no room for the null.
          if (length > 0 && length < 1024) {
            SendMessageW(header->hwndFrom, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(url));
            OpenLink(url);
          }
        }
      }
      return 0;
    }
    default:
      if (IsColourMessage(message)) return WhiteColour(window, wparam, lparam);
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}
