/*
 * Builds and runs the main window: registers the classes, creates the controls from the computed
 * layout, colours list cells and answers messages. WM_NCCREATE stores the UiState pointer in the
 * window, and later messages work on that object. BuildMainWindow runs from WM_CREATE and can run
 * again, for instance for a new language: it saves the pages, destroys the children, creates them
 * anew and can put the contents back. The list views are children of the tab control, so their
 * drawing notices arrive in TabSubclassProc. Commands that start work are handed on through
 * ui.actions.
 */
#include "ui/main_window_win.h"

#include <commctrl.h>
#include <windowsx.h>

#include <cwchar>
#include <string>
#include <utility>

#include "platform/handles_win.h"
#include "platform/open_link_win.h"
#include "platform/string_table_win.h"
#include "report/maker_links.h"
#include "ui/cell_colours.h"
#include "ui/list_redraw_win.h"
#include "ui/commands.h"
#include "ui/main_layout.h"
#include "ui/rows_win.h"
#include "ui/window_sink_win.h"
#include "ui/secondary_windows_win.h"

namespace {

constexpr int kMainMenuId = 109;
constexpr int kIconId = 107;
constexpr int kSmallIconId = 108;
constexpr int kBannerBitmap = 110;
// The driver picture shows one of these two, chosen by driver_shown_loaded each time the controls
// are built.
constexpr int kDriverNotLoadedBitmap = 111;
constexpr int kDriverLoadedBitmap = 112;
constexpr int kDonateBitmap = 113;
constexpr int kInfectionBitmap = 119;
constexpr int kSocialBitmap = 129;

// One entry per page index: how many cells SavePages reads from each row, with 0 marking a page
// that is a text control and not a list. The counts must agree with the columns BuildMainWindow
// creates, or cells would be lost over a rebuild.
constexpr std::size_t kColumnCounts[kPageCount] = {5, 8, 0, 8, 8, 7, 4, 0, 0};

// The state of the one main window of the process; the tab procedure needs it to tell the lists
// apart.
UiState* g_ui = nullptr;
HFONT g_bold16 = nullptr;
HFONT g_bold20 = nullptr;

// Null until WM_NCCREATE has stored the pointer.
UiState* UiOf(HWND window) { return reinterpret_cast<UiState*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// A missing choice pointer counts as choice 0, so callers need not check for it.
std::uint16_t Language(const UiState& ui) {
  return LanguageIdForChoice(ui.text.language_choice != nullptr ? *ui.text.language_choice : 0);
}

std::wstring Text(const UiState& ui, std::uint32_t id) { return LookupText(ui.text, id); }

void EndThread(HANDLE& thread) {
  if (thread == nullptr) return;
  TerminateThread(thread, 0);
  Handle ended(std::exchange(thread, nullptr));
}

// A wait of zero only asks: a running thread answers WAIT_TIMEOUT, a finished one is signalled. A
// null handle or a failed wait counts as not running.
bool ThreadRuns(HANDLE thread) { return thread != nullptr && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT; }

// For a child window the menu parameter of CreateWindowExW carries the control id, which comes
// back in WM_COMMAND. The rectangle is relative to the parent's client area, so the same numbers
// mean another place under the tab control than under the window.
HWND Create(DWORD ex_style, const wchar_t* window_class, const std::wstring& text, DWORD style, const LayoutRect& r,
            HWND parent, std::uint32_t id, HINSTANCE instance) {
  return CreateWindowExW(ex_style, window_class, text.c_str(), style, r.left, r.top, r.width, r.height, parent,
                         reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), instance, nullptr);
}

void SetFont(HWND control, HFONT font) { SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

HFONT DefaultFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// A positive height asks for that cell height. The caller owns the returned font.
HFONT BoldFont(int height) {
  return CreateFontW(height, 0, 0, 0, 700, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial");
}

// SS_CENTERIMAGE keeps the control at its layout size; without it a bitmap control takes the size
// of its image. A picture meant to be clicked needs SS_NOTIFY in extra_style and an id, since a
// static control sends no WM_COMMAND for clicks otherwise.
HWND Picture(const UiState& ui, const LayoutRect& r, int bitmap, DWORD extra_style, std::uint32_t id, HWND parent) {
  HWND control = Create(0, L"STATIC", L"", WS_CHILD | SS_BITMAP | SS_CENTERIMAGE | extra_style, r, parent, id,
                        ui.instance);
  HBITMAP image = LoadBitmapW(ui.instance, MAKEINTRESOURCEW(bitmap));
  SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
  return control;
}

struct Column {
  std::uint32_t text_id;
  int width;
};

HWND ListView(const UiState& ui, HWND tab, const LayoutRect& r, bool visible, DWORD ex_style,
              std::initializer_list<Column> columns) {
  HWND list = Create(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT | (visible ? WS_VISIBLE : 0), r, tab, 0,
                     ui.instance);
  // A wparam of 0 means no mask, so ex_style replaces the extended style as a whole.
  if (ex_style != 0) SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ex_style);
  int index = 0;
  for (const Column& column : columns) {
    // LVCOLUMNW wants a writable pointer, hence the local string. The control takes its own copy
    // during the insertion, so the string may go at the end of each round.
    std::wstring text = Text(ui, column.text_id);
    LVCOLUMNW lvc = {};
    lvc.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
    lvc.fmt = LVCFMT_LEFT;
    lvc.cx = column.width;
    lvc.pszText = text.data();
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index++), reinterpret_cast<LPARAM>(&lvc));
  }
  return list;
}

// A read-only edit asks for its colours with WM_CTLCOLORSTATIC and not WM_CTLCOLOREDIT, which is
// why MainWindowProc needs the static case for these pages.
HWND TextPage(const UiState& ui, const LayoutRect& r, std::uint32_t id, HWND parent) {
  HWND edit = Create(0, L"EDIT", L"", WS_CHILD | ES_READONLY | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, r, parent,
                     id, ui.instance);
  SetFont(edit, DefaultFont());
  return edit;
}

void DestroyControls(UiState& ui, HWND window) {
  // Every child goes (the list views with their tab control), and the tooltips, which are owned
  // top-level windows.
  for (HWND& tip : ui.tooltips) {
    if (tip != nullptr) DestroyWindow(tip);
    tip = nullptr;
  }
  // Asks for the first child again each time because the chain shrinks with every destruction. A
  // failure ends the loop, as the same child would otherwise come back for ever.
  while (HWND child = GetWindow(window, GW_CHILD)) {
    if (!DestroyWindow(child)) break;
  }
}

// Needs ui.main_window as the owner and mode_buttons[index] already created, because the tool is
// identified by the button's handle. TTF_SUBCLASS lets the tooltip watch the button's mouse
// messages itself, so the message loop has nothing to relay.
void AddTooltip(UiState& ui, std::size_t index, const std::wstring& text) {
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_BALLOON,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, ui.main_window, nullptr,
                             ui.instance, nullptr);
  TOOLINFOW info = {};
  // The older size is understood by every common-controls version.
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = ui.main_window;
  info.uId = reinterpret_cast<UINT_PTR>(ui.mode_buttons[index]);
  info.lpszText = const_cast<LPWSTR>(text.c_str());
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  // Setting a maximum width is what lets a long text wrap onto several lines.
  SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 150);
  ui.tooltips[index] = tip;
}

// The null test comes first because a page that does not exist yet is null as well and would
// match.
ListPage ListPageOf(const UiState& ui, HWND list) {
  if (list == nullptr) return ListPage::kOther;
  if (list == ui.pages[kPageProcesses]) return ListPage::kProcesses;
  if (list == ui.pages[kPageRegistry]) return ListPage::kRegistry;
  if (list == ui.pages[kPageProxy]) return ListPage::kProxy;
  if (list == ui.pages[kPageDns]) return ListPage::kDns;
  if (list == ui.pages[kPageHooks]) return ListPage::kHooks;
  if (list == ui.pages[kPageFiles]) return ListPage::kFiles;
  return ListPage::kOther;
}

COLORREF ToColorRef(Rgb c) { return RGB(c.red, c.green, c.blue); }

std::wstring CellText(HWND list, int row, int column) { return RowText(list, row, column); }

// Runs for the drawing stages of a list: the first two only ask for finer notices, and the colours
// are set cell by cell in the subitem stage. A registry row tagged PAT, for instance, gets white
// on green in column 0 and red on white in column 5.
LRESULT CustomDraw(const UiState& ui, NMLVCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    case CDDS_ITEMPREPAINT:
      // CDRF_NOTIFYITEMDRAW has the same value as CDRF_NOTIFYSUBITEMDRAW, so this one return asks
      // for the rows in the first stage and for their cells in the second.
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_SUBITEM | CDDS_ITEMPREPAINT: {
      HWND list = draw->nmcd.hdr.hwndFrom;
      int row = static_cast<int>(draw->nmcd.dwItemSpec);
      LVITEMW item = {};
      item.mask = LVIF_PARAM;
      item.iItem = row;
      // Only the success of the call counts here, not the fetched lParam. A row that cannot be
      // read is drawn black on white.
      bool read = SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) != FALSE;
      ListPage page = ListPageOf(ui, list);
      std::wstring tag;
      // Fetched just for the two lists whose colours depend on it; for the others the tag stays
      // empty and CellTextColour does not look at it.
      if (read && (page == ListPage::kProcesses || page == ListPage::kRegistry)) tag = CellText(list, row, 1);
      draw->clrText = ToColorRef(CellTextColour(page, draw->iSubItem, tag, read));
      draw->clrTextBk = ToColorRef(CellBackColour(page, draw->iSubItem, read));
      return CDRF_NEWFONT;
    }
    default:
      return 0;
  }
}

// What the window does itself: its small windows and the maker's links. Everything that starts
// work belongs to the application.
void OnCommand(UiState& ui, HWND window, std::uint32_t id) {
  switch (id) {
    case kCmdDonatePicture: ui.donate_window = CreateDonateWindow(ui, Text(ui, 380)); return;
    case kCmdSocialPicture: OpenLink(kSocialLink); return;
    case kCmdAbout: ui.about_window = CreateAboutWindow(ui, Text(ui, 389)); return;
    // Goes straight to DestroyWindow; the may_close question belongs to WM_CLOSE.
    case kCmdQuit: DestroyWindow(window); return;
    case kCmdLinkInfection: OpenLink(Text(ui, 334)); return;
    case kCmdLinkWebsite: OpenLink(Text(ui, 333)); return;
    case kCmdLinkDonateEur: OpenLink(kDonateEurLink); return;
    case kCmdLinkDonateUsd: OpenLink(kDonateUsdLink); return;
    case kCmdLinkTutorial: OpenLink(Text(ui, 335)); return;
    // The mode buttons, Fix MBR and the language items all end up here. Without a handler in
    // ui.actions they do nothing.
    default:
      if (ui.actions.command != nullptr) ui.actions.command(ui.actions.owner, window, id);
      return;
  }
}

// The point and the window rectangle are both in screen coordinates. A missing control contains no
// point.
bool PointIn(HWND control, POINT point) {
  RECT r = {};
  return control != nullptr && GetWindowRect(control, &r) && PtInRect(&r, point);
}

// The null test keeps a missing control from matching a member that is still null while the window
// is being built.
bool WhiteBrushFor(const UiState& ui, HWND control) {
  if (control == nullptr) return false;
  for (HWND c : {ui.options_group, ui.status_group, ui.status_text, ui.pages[kPageHosts], ui.pages[kPageMbr],
                 ui.pages[kPageShortcuts], ui.bar_a, ui.bar_b}) {
    if (c == control) return true;
  }
  for (HWND c : ui.option_boxes) {
    if (c == control) return true;
  }
  return false;
}

// The classes differ only in name, procedure and menu. Registration fails, among other cases, for
// a name this module has already registered.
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

// Asks for the menu in exactly the given language. A null at any step, from the lookup to the
// building of the menu, falls through to LoadMenuW, as does language id 0. The result belongs to
// the caller until it is attached to a window.
HMENU LoadMenuForLanguage(HINSTANCE instance, const wchar_t* name, std::uint16_t language_id) {
  // The platform's own choice follows only the thread UI language, which not every system honours.
  if (language_id != 0) {
    HRSRC resource = FindResourceExW(instance, MAKEINTRESOURCEW(4), name, language_id);
    HGLOBAL loaded = resource != nullptr ? LoadResource(instance, resource) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data != nullptr) {
      if (HMENU menu = LoadMenuIndirectW(data)) return menu;
    }
  }
  return LoadMenuW(instance, name);
}

// The blink thread is not counted, so it alone does not make BuildMainWindow disable the buttons.
bool WorkerRunning(const UiState& ui) { return ThreadRuns(ui.prescan_thread) || ThreadRuns(ui.mode_thread); }

// Hides everything first, so it need not know what was visible before. An index outside the pages,
// such as the -1 a tab control reports for no selection, leaves them all hidden. The MBR page has
// extra controls around its text, which are hidden and shown along with it.
void ShowPage(const UiState& ui, int index) {
  for (HWND page : ui.pages) ShowWindow(page, SW_HIDE);
  for (HWND c : {ui.mbr_group, ui.fix_mbr_button, ui.drive_list, ui.mbr_choice_list, ui.drive_label}) {
    ShowWindow(c, SW_HIDE);
  }
  if (index < 0 || index >= static_cast<int>(kPageCount)) return;
  ShowWindow(ui.pages[static_cast<std::size_t>(index)], SW_SHOW);
  if (index == static_cast<int>(kPageMbr)) {
    for (HWND c : {ui.mbr_group, ui.fix_mbr_button, ui.drive_list, ui.mbr_choice_list, ui.drive_label}) {
      ShowWindow(c, SW_SHOW);
    }
  }
}

void SelectPage(const UiState& ui, int index) {
  // TCM_SETCURSEL sends no TCN_SELCHANGE, so the page has to be switched explicitly.
  SendMessageW(ui.tab_control, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  ShowPage(ui, index);
}

// Copies the contents of the pages into the saved_ members for RestorePages. The old copies are
// dropped first, so a first build, which has no controls to read, leaves them empty.
void SavePages(UiState& ui) {
  ui.saved_rows = {};
  ui.saved_texts = {};
  ui.saved_registry_data.clear();
  ui.saved_registry_states.clear();
  ui.saved_registry_style = 0;
  for (std::size_t page = 0; page < kPageCount; ++page) {
    HWND control = ui.pages[page];
    if (control == nullptr || !IsWindow(control)) continue;
    if (kColumnCounts[page] == 0) {
      int length = GetWindowTextLengthW(control);
      // One more for the terminating null. The reported length may exceed the real one, so the
      // text is then cut to the count GetWindowTextW returns: 5 characters need a buffer of 6 and
      // give a result of 5.
      std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
      text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
      ui.saved_texts[page] = text;
      continue;
    }
    int count = static_cast<int>(SendMessageW(control, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
      std::vector<std::wstring> texts;
      for (std::size_t column = 0; column < kColumnCounts[page]; ++column) {
        texts.push_back(CellText(control, row, static_cast<int>(column)));
      }
      ui.saved_rows[page].push_back(std::move(texts));
      if (page == kPageRegistry) {
        // The row's entry index and check box: Delete finds the rows by index and reads the box.
        LVITEMW item = {};
        item.mask = LVIF_PARAM | LVIF_STATE;
        item.iItem = row;
        item.stateMask = LVIS_STATEIMAGEMASK;
        SendMessageW(control, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // Both vectors grow by one for every registry row, even if a read fails, so the same row
        // index fits them and saved_rows.
        ui.saved_registry_data.push_back(item.lParam);
        ui.saved_registry_states.push_back(
            static_cast<UINT>(SendMessageW(control, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK)));
      }
    }
    if (page == kPageRegistry) {
      // Tells RestorePages whether the list had check boxes, and so whether the saved states mean
      // anything.
      ui.saved_registry_style = static_cast<DWORD>(SendMessageW(control, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    }
  }
}

// Expects freshly created, empty controls and the copies made by SavePages; rows are added and not
// compared with what is there.
void RestorePages(UiState& ui) {
  HWND registry = ui.pages[kPageRegistry];
  // Set before the rows go in, because the check box images exist only once the list has the
  // style. Zero means that nothing was saved or that the list had no extended style.
  if (registry != nullptr && ui.saved_registry_style != 0) {
    SendMessageW(registry, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ui.saved_registry_style);
  }
  for (std::size_t page = 0; page < kPageCount; ++page) {
    HWND control = ui.pages[page];
    if (control == nullptr) continue;
    if (kColumnCounts[page] == 0) {
      SetWindowTextW(control, ui.saved_texts[page].c_str());
      continue;
    }
    const auto& rows = ui.saved_rows[page];
    for (std::size_t row = 0; row < rows.size(); ++row) {
      const std::vector<std::wstring>& texts = rows[row];
      if (texts.empty()) continue;
      bool registry_row = page == kPageRegistry && row < ui.saved_registry_data.size();
      LVITEMW item = {};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = static_cast<int>(row);
      item.pszText = const_cast<LPWSTR>(texts[0].c_str());
      // Registry rows get their entry index back. SavePages keeps no lParam for the other lists,
      // so their rows are simply numbered from 0.
      item.lParam = registry_row ? ui.saved_registry_data[row] : static_cast<LPARAM>(row);
      int at = static_cast<int>(SendMessageW(control, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
      // The cells below are addressed by the returned position and not by row: after a failed
      // insertion the list is shorter and the two differ.
      if (at < 0) continue;
      for (std::size_t column = 1; column < texts.size(); ++column) {
        LVITEMW cell = {};
        cell.iSubItem = static_cast<int>(column);
        cell.pszText = const_cast<LPWSTR>(texts[column].c_str());
        SendMessageW(control, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&cell));
      }
      // A new row in a check box list starts unchecked, so the saved state image is put back:
      // image 1 (0x1000) is unchecked, image 2 (0x2000) is checked.
      if (registry_row && (ui.saved_registry_style & LVS_EX_CHECKBOXES) != 0) {
        LVITEMW state = {};
        state.stateMask = LVIS_STATEIMAGEMASK;
        state.state = ui.saved_registry_states[row];
        SendMessageW(control, LVM_SETITEMSTATE, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&state));
      }
    }
  }
}

// Serves the first build and every rebuild. The order matters: the pages and the tab control's
// procedure are read before the old controls go, and the contents return only when all the new
// controls exist. A rebuild with restore set also takes the button state of a finished scan.
void BuildMainWindow(UiState& ui, HWND window, bool restore) {
  // Set here because CreateWindowExW has not returned yet during WM_CREATE, and the tooltips need
  // their owner.
  ui.main_window = window;
  SavePages(ui);
  // In a rebuild this is TabSubclassProc. A new tab control starts with the procedure of its
  // class, so the lists would lose their colours if it were not carried over. In the first build
  // it is null and WM_CREATE installs the procedure afterwards.
  WNDPROC installed = ui.tab_control != nullptr
                          ? reinterpret_cast<WNDPROC>(GetWindowLongPtrW(ui.tab_control, GWLP_WNDPROC))
                          : nullptr;

  wchar_t title[1024] = {};
  // The 64-bit mark of the start-up title stays: a rebuild must not hide which build runs.
  std::swprintf(title, 1024, L"%ls %ls -- v%ls%ls", Text(ui, 101).c_str(), Text(ui, 238).c_str(),
                ui.version.c_str(), ui.is_x64 ? L" _x64_" : L"");
  ui.title = title;
  SetWindowTextW(window, title);
  // SetMenu detaches the old menu without destroying it, so the handle is kept here and destroyed
  // after the switch.
  HMENU old_menu = GetMenu(window);
  SetMenu(window, LoadMenuForLanguage(ui.instance, MAKEINTRESOURCEW(kMainMenuId), Language(ui)));
  if (old_menu != nullptr) DestroyMenu(old_menu);

  const MainLayout l = ComputeMainLayout(ui.layout_width, ui.layout_height);
  DestroyControls(ui, window);
  // The old fonts go only with the controls that used them.
  if (g_bold16 != nullptr) DeleteObject(g_bold16);
  if (g_bold20 != nullptr) DeleteObject(g_bold20);
  g_bold16 = BoldFont(16);
  g_bold20 = BoldFont(20);
  // The control classes have to be registered before the first control of each is created.
  INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                                       ICC_BAR_CLASSES};
  InitCommonControlsEx(&classes);
  ui.tab_control = Create(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, l.tab, window, 0,
                          ui.instance);
  SetFont(ui.tab_control, DefaultFont());
  if (installed != nullptr) SetWindowLongPtrW(ui.tab_control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(installed));
  // In page order: a tab's index doubles as the index into ui.pages, and ShowPage takes it as
  // such.
  const std::uint32_t tab_texts[kPageCount] = {204, 200, 201, 202, 203, 236, 263, 265, 271};
  for (std::size_t i = 0; i < kPageCount; ++i) {
    std::wstring text = Text(ui, tab_texts[i]);
    TCITEMW item = {};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = text.data();
    item.iImage = -1;
    SendMessageW(ui.tab_control, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }

  ui.options_group = Create(0, L"BUTTON", Text(ui, 205), WS_CHILD | WS_VISIBLE | BS_GROUPBOX, l.options_group,
                            window, 0, ui.instance);
  SetFont(ui.options_group, g_bold16);
  const std::uint32_t button_texts[kModeButtonCount] = {206, 207, 208, 209, 210, 211, 237};
  for (std::size_t i = 0; i < kModeButtonCount; ++i) {
    ui.mode_buttons[i] = Create(0, L"BUTTON", Text(ui, button_texts[i]), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                l.mode_buttons[i], window, kModeButtonIds[i], ui.instance);
    SetFont(ui.mode_buttons[i], DefaultFont());
  }
  if (restore && ui.scan_done) {
    EnableButtons(ui);
  } else {
    EnableAfterPreScan(ui);
  }

  ui.bar_a = Create(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, l.bar_a, window, 0, ui.instance);
  ui.bar_b = Create(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, l.bar_b, window, 0, ui.instance);
  const std::uint32_t box_texts[3] = {320, 332, 336};
  for (std::size_t i = 0; i < 3; ++i) {
    ui.option_boxes[i] = Create(0, L"BUTTON", Text(ui, box_texts[i]), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                                l.option_boxes[i], window, kOptionBoxIds[i], ui.instance);
    SetFont(ui.option_boxes[i], DefaultFont());
    SendMessageW(ui.option_boxes[i], BM_SETCHECK, BST_CHECKED, 0);
  }
  // A mode may still run (a language switch in the middle of it): its end enables the buttons.
  if (WorkerRunning(ui)) DisableButtons(ui);

  ui.driver_picture = Picture(ui, l.driver_picture,
                              ui.driver_shown_loaded ? kDriverLoadedBitmap : kDriverNotLoadedBitmap, WS_VISIBLE, 0,
                              window);
  ui.donate_picture = Picture(ui, l.donate_picture, kDonateBitmap, WS_VISIBLE | SS_NOTIFY, kCmdDonatePicture, window);
  ui.social_picture = Picture(ui, l.social_picture, kSocialBitmap, WS_VISIBLE | SS_NOTIFY, kCmdSocialPicture, window);
  ui.banner = Picture(ui, l.banner, kBannerBitmap, WS_VISIBLE, 0, window);
  // Created without WS_VISIBLE, like the label after it, so both stay hidden until something shows
  // them.
  ui.infection_picture = Picture(ui, l.infection_picture, kInfectionBitmap, SS_NOTIFY, kCtlInfectionPicture, window);
  ui.infection_label = Create(0, L"STATIC", L"TEXT", WS_CHILD, l.infection_label, window, kCtlInfectionLabel,
                              ui.instance);
  SetFont(ui.infection_label, g_bold20);
  ui.status_group = Create(0, L"BUTTON", Text(ui, 212), WS_CHILD | WS_VISIBLE | BS_GROUPBOX, l.status_group,
                           window, 0, ui.instance);
  SetFont(ui.status_group, g_bold16);
  ui.status_text = Create(0, L"STATIC", L"\n\t" + Text(ui, 213) + L"...", WS_CHILD | WS_VISIBLE | SS_EDITCONTROL,
                          l.status_text, window, 0, ui.instance);
  SetFont(ui.status_text, DefaultFont());
  RedrawWindow(ui.status_text, nullptr, nullptr, RDW_UPDATENOW);
  InvalidateRect(ui.status_text, nullptr, TRUE);

  const DWORD rich = LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP;
  const Column registry_columns[] = {{344, 70}, {351, 70}, {345, 70}, {346, 60},
                                     {347, 50}, {348, 200}, {349, 70}, {350, 70}};
  // An array cannot be passed as an initializer_list, so the eight columns are listed one by one.
  // The registry, proxy and DNS pages share them and differ only in the extended style.
  auto registry_like = [&](DWORD ex_style) {
    return ListView(ui, ui.tab_control, l.list_in_tab, false, ex_style,
                    {registry_columns[0], registry_columns[1], registry_columns[2], registry_columns[3],
                     registry_columns[4], registry_columns[5], registry_columns[6], registry_columns[7]});
  };
  ui.pages[kPageProcesses] = ListView(ui, ui.tab_control, l.list_in_tab, true, rich,
                                      {{344, 100}, {351, 100}, {354, 70}, {352, 130}, {353, 250}});
  // Starts without extended styles; in a restoring rebuild RestorePages puts the saved ones back,
  // check boxes included.
  ui.pages[kPageRegistry] = registry_like(0);
  ui.pages[kPageHooks] = ListView(ui, ui.tab_control, l.list_in_tab, false, rich,
                                  {{355, 70}, {356, 70}, {357, 150}, {358, 150}, {359, 300}, {360, 100}, {361, 50}});
  ui.pages[kPageProxy] = registry_like(rich);
  ui.pages[kPageDns] = registry_like(rich);
  ui.pages[kPageHosts] = TextPage(ui, l.text_page, kCtlHostsText, window);
  ui.pages[kPageFiles] = ListView(ui, ui.tab_control, l.list_in_tab, false, rich,
                                  {{351, 80}, {344, 80}, {352, 150}, {353, 300}});

  ui.mbr_group = Create(0, L"BUTTON", Text(ui, 324), WS_CHILD | BS_GROUPBOX, l.mbr_group, window, 0, ui.instance);
  SetFont(ui.mbr_group, g_bold16);
  ui.pages[kPageMbr] = TextPage(ui, l.mbr_text, 0, window);
  ui.drive_label = Create(0, L"STATIC", L"PhysicalDrive", WS_CHILD, l.drive_label, window, 0, ui.instance);
  SetFont(ui.drive_label, DefaultFont());
  const DWORD combo = WS_CHILD | WS_DISABLED | CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL;
  // For a drop-down list the layout height of 150 covers the opened list as well; the closed box
  // takes its height from the font.
  ui.drive_list = Create(0, L"COMBOBOX", L"", combo, l.drive_list, window, 0, ui.instance);
  ui.mbr_choice_list = Create(0, L"COMBOBOX", L"", combo, l.mbr_choice_list, window, 0, ui.instance);
  ui.fix_mbr_button = Create(0, L"BUTTON", Text(ui, 325), WS_CHILD | WS_DISABLED | BS_PUSHBUTTON,
                             l.fix_mbr_button, window, kCmdFixMbr, ui.instance);
  for (const wchar_t* choice : {L"Windows XP MBR", L"Windows Vista MBR", L"Windows 7 MBR"}) {
    SendMessageW(ui.mbr_choice_list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice));
  }
  ui.pages[kPageShortcuts] = TextPage(ui, l.text_page, 0, window);

  // Tooltip i belongs to mode button i: with i = 1, text 215 goes to the Delete button.
  for (std::size_t i = 0; i < ui.tooltips.size(); ++i) AddTooltip(ui, i, Text(ui, 214 + static_cast<std::uint32_t>(i)));

  // A rebuild also ends on page 0, whichever page was open before.
  SelectPage(ui, 0);
  if (restore) RestorePages(ui);
}

// Receives what the list views send to their parent. Notices other than custom draw are answered
// with 0 and not passed on. The remaining messages go to the procedure the control had before,
// kept in tab_own_proc.
LRESULT CALLBACK TabSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_ui == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  const UiState& ui = *g_ui;
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lparam);
    if (header->code == static_cast<UINT>(NM_CUSTOMDRAW)) return CustomDraw(ui, reinterpret_cast<NMLVCUSTOMDRAW*>(lparam));
    return 0;
  }
  return CallWindowProcW(ui.tab_own_proc, window, message, wparam, lparam);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // CreateMainWindow passed the address of the UiState as creation data. DefWindowProcW must still
  // see the message, because a result of 0 would cancel the creation.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  UiState* state = UiOf(window);
  // Messages such as WM_GETMINMAXINFO arrive before WM_NCCREATE, when no pointer is stored yet.
  if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  UiState& ui = *state;
  switch (message) {
    case WM_CREATE:
      g_ui = &ui;
      BuildMainWindow(ui, window, false);
      // The value returned is the tab control's own procedure. A rebuild keeps it and only
      // installs TabSubclassProc on the new control.
      ui.tab_own_proc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(ui.tab_control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TabSubclassProc)));
      return 0;
    case WM_DESTROY:
      DrawHeldLists(ui);  // takes the marks off the lists before they go
      // The children still exist during the parent's WM_DESTROY, so the tab control can get its
      // own procedure back and goes through its end without TabSubclassProc.
      if (ui.tab_own_proc != nullptr) {
        SetWindowLongPtrW(ui.tab_control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ui.tab_own_proc));
      }
      if (ui.actions.destroyed != nullptr) ui.actions.destroyed(ui.actions.owner);
      EndThread(ui.prescan_thread);
      EndThread(ui.mode_thread);
      EndThread(ui.blink_thread);
      PostQuitMessage(0);
      return 0;
    // There is nothing to draw, but BeginPaint has to validate the area, or WM_PAINT would keep
    // coming.
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE:
      // Without a may_close action the window always closes; an answer of false keeps it open.
      if (ui.actions.may_close != nullptr && !ui.actions.may_close(ui.actions.owner)) return 0;
      DestroyWindow(window);
      return 0;
    // Child windows pass WM_SETCURSOR to their parent first, so the pointer over the two pictures
    // is handled here. Returning TRUE stops the child from setting a cursor of its own.
    case WM_SETCURSOR: {
      POINT point = {};
      GetCursorPos(&point);
      bool hand = PointIn(ui.donate_picture, point) || PointIn(ui.social_picture, point);
      SetCursor(LoadCursorW(nullptr, hand ? IDC_HAND : IDC_ARROW));
      return TRUE;
    }
    // wparam is a function that takes one pointer and lparam is its argument; both must still be
    // valid when the message is handled.
    case kMsgRunOnWindowThread:
      reinterpret_cast<void (*)(void*)>(wparam)(reinterpret_cast<void*>(lparam));
      return 0;
    case WM_TIMER:
      if (wparam == kHeldListsTimer) {
        DrawHeldLists(ui);
        return 0;
      }
      return DefWindowProcW(window, message, wparam, lparam);
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      if (header->hwndFrom == ui.tab_control && header->code == static_cast<UINT>(TCN_SELCHANGE)) {
        ShowPage(ui, static_cast<int>(SendMessageW(ui.tab_control, TCM_GETCURSEL, 0, 0)));
      }
      return 0;
    }
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wparam) == ui.tab_control &&
          SendMessageW(ui.tab_control, TCM_GETCURSEL, 0, 0) == static_cast<LRESULT>(kPageHooks)) {
        // TrackPopupMenu needs a popup, which is the first submenu of the loaded menu. Without
        // TPM_RETURNCMD the chosen item arrives as an ordinary WM_COMMAND. Destroying the loaded
        // menu afterwards frees the popup with it.
        if (HMENU menu = LoadMenuForLanguage(ui.instance, L"MENU_CONTEXT", Language(ui))) {
          TrackPopupMenu(GetSubMenu(menu, 0), TPM_LEFTALIGN | TPM_RIGHTBUTTON, GET_X_LPARAM(lparam),
                         GET_Y_LPARAM(lparam), 0, window, nullptr);
          DestroyMenu(menu);
        }
      }
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      if (WhiteBrushFor(ui, reinterpret_cast<HWND>(lparam))) {
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
      }
      return 0;
    case WM_COMMAND: {
      const UINT code = HIWORD(wparam);
      // Menu items and clicks arrive with code 0, accelerators with 1. A changed selection in a
      // combo box also has code 1, and both boxes were created with id 0, so it reaches
      // ui.actions.command as id 0.
      if (code == 0 || code == 1) {
        OnCommand(ui, window, LOWORD(wparam));
        return 0;
      }
      if (LOWORD(wparam) == kCtlHostsText && code == EN_VSCROLL) {
        RedrawWindow(ui.pages[kPageHosts], nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
      }
      return DefWindowProcW(window, message, wparam, lparam);
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// Has to run before CreateMainWindow, with ui.instance and ui.class_name already set.
bool RegisterWindowClasses(const UiState& ui) {
  // BuildMainWindow replaces the class menu by the one of the chosen language.
  const wchar_t* menu = FindResourceW(ui.instance, MAKEINTRESOURCEW(kMainMenuId), MAKEINTRESOURCEW(4)) != nullptr
                            ? MAKEINTRESOURCEW(kMainMenuId)
                            : nullptr;
  if (!RegisterOne(ui, ui.class_name.c_str(), MainWindowProc, menu)) return false;
  RegisterOne(ui, L"child", CrashWindowProc, nullptr);
  RegisterOne(ui, L"eula", EulaWindowProc, nullptr);
  RegisterOne(ui, L"donate", DonateWindowProc, nullptr);
  RegisterOne(ui, L"about", AboutWindowProc, nullptr);
  return true;
}

// WM_CREATE runs inside CreateWindowExW, so the layout size, version and texts in ui must be ready
// before the call. The window keeps the address of ui, which therefore has to outlive it.
HWND CreateMainWindow(UiState& ui, int show_command) {
  HWND window = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CLIENTEDGE, ui.class_name.c_str(), ui.title.c_str(),
                                WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, 0, 800, 600, nullptr,
                                nullptr, ui.instance, &ui);
  if (window == nullptr) return nullptr;
  ShowWindow(window, show_command);
  UpdateWindow(window);
  ui.main_window = window;
  return window;
}
