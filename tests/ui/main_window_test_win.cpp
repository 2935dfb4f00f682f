// The real main window, created in this process under Wine: its controls and their rectangles,
// the pages, the row functions called from another thread, cell colours, the language switch with
// its restore, the close question, the mode threads, the EULA protocol and the resources.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <vector>
#include <string>

#include "app/app_context_win.h"
#include "app/main_window_actions_win.h"
#include "app/modes_win.h"
#include "app/prescan_win.h"
#include "app/shutdown_win.h"
#include "app/workers_win.h"
#include "db/pattern_lists.h"
#include "db/signature_db.h"
#include "db/signature_lookups.h"
#include "platform/string_table_win.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "ui/main_window_win.h"
#include "ui/rows_win.h"
#include "ui/secondary_windows_win.h"
#include "ui/window_sink_win.h"

namespace {

// Windows language identifiers: 1033 is 0x0409, English (United States); 12 is 0x0C, French
// without a sublanguage. They must match the languages the resources are stored under.
constexpr std::uint16_t kEnglish = 1033;
constexpr std::uint16_t kFrench = 12;

// Expected texts come from the string tables linked into this test program, so the tests need no
// change when a wording does.
std::wstring Text(std::uint32_t id, std::uint16_t language) {
  return load_text(GetModuleHandleW(nullptr), id, language);
}

std::wstring WindowText(HWND window) {
  // Text beyond 2047 characters is cut off.
  wchar_t text[2048] = {};
  GetWindowTextW(window, text, 2048);
  return text;
}

std::wstring Cell(HWND list, int row, int column) { return RowText(list, row, column); }

int Rows(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// Finds a row by its item data, which for the registry list is the index of the entry. The start
// of -1 searches from the top; the result is -1 when no row matches.
int RowOfData(HWND list, LPARAM data) {
  LVFINDINFOW find = {};
  find.flags = LVFI_PARAM;
  find.lParam = data;
  return static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

std::wstring TabText(HWND tab, int index) {
  wchar_t buffer[256] = {};
  TCITEMW item = {};
  // Only the text is asked for, and the buffer comes from the caller: without its size the control
  // would not know how much it may write.
  item.mask = TCIF_TEXT;
  item.pszText = buffer;
  item.cchTextMax = 256;
  SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

// A rectangle relative to a parent's client area.
RECT RectIn(HWND control, HWND parent) {
  RECT r = {};
  GetWindowRect(control, &r);
  // A RECT is passed as its two corner points; the screen coordinates from GetWindowRect become
  // client coordinates of the parent.
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Counts what the workers do to bar B: the range they set last and the steps since.
struct BarLog {
  // The bar's original procedure; CountingBar hands every message on to it, so the bar still works
  // while it is watched.
  WNDPROC own = nullptr;
  LPARAM range = 0;
  int steps = 0;
  int max_steps = 0;
};
// Global because a window procedure gets no pointer to the test. CountBarSteps resets it, so one
// bar is watched at a time.
BarLog g_bar;

// An upper limit of 100 is the idle range that a mode sets when it is done. It is left out, so
// that the counts of the finished run remain to be checked.
LRESULT CALLBACK CountingBar(HWND bar, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == PBM_SETRANGE32 && lparam != 100) {
    g_bar.range = lparam;
    g_bar.steps = 0;
  }
  if (message == PBM_STEPIT) g_bar.max_steps = ++g_bar.steps;
  return CallWindowProcW(g_bar.own, bar, message, wparam, lparam);
}

// Builds the real window on the test's own thread, with fresh folders and no driver. That thread
// owns the windows, so it must pump messages whenever another thread works on them; OnWorker and
// RunMode do this through PumpUntil. A wait that does not pump would block both threads as soon as
// the worker sends the window a message.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.ui.instance = GetModuleHandleW(nullptr);
    // The test's thread creates the window, so it is the one to be known as the UI thread.
    context_.ui.ui_thread_id = GetCurrentThreadId();
    context_.ui.class_name = L"OSTRIVEXV8";
    context_.ui.title = L"Ostrivex";
    // The rectangles expected in the layout test hold for this size only.
    context_.ui.layout_width = 800;
    context_.ui.layout_height = 600;
    // As the UI state's construction does in the program.
    LoadLibraryW(L"Msftedit.dll");
    // Version and build date appear again in the text expected of the About window.
    context_.ui.version = L"8.5.1";
    context_.ui.build_date = L"Feb 12 2013";
    // Never touch a driver or the machine's markers from a test.
    context_.no_driver = true;
    context_.system.is_64bit = true;
    // Markers, licence file and quarantine log live in these folders. Fresh ones keep one test's
    // files from steering the next.
    context_.system.folders[kFolderTemp] = FreshFolder(L"ui-temp");
    context_.system.quarantine_folder = FreshFolder(L"ui-quarantine");
    // Only pointers to the fixture's members: a thread that uses params_ must end before the
    // fixture does.
    params_.objects = &objects_;
    params_.patterns = &patterns_;
    params_.context = &context_;
    AttachSecondaryWindows(context_.ui);
    // Window classes belong to the process while SetUp runs for each test, so they are registered
    // once and the result is kept.
    static bool registered = RegisterWindowClasses(context_.ui);
    // An assertion in SetUp that fails keeps the test body from running; TearDown still runs and
    // therefore checks what exists.
    ASSERT_TRUE(registered);
    AttachMainWindowActions(params_);
    window_ = CreateMainWindow(context_.ui, SW_SHOW);
    ASSERT_NE(window_, nullptr);
    context_.ui.eula_window = CreateEulaWindow(context_.ui.instance);
  }
  void TearDown() override {
    // A mode still running sends messages to this window, so its end is awaited, with pumping,
    // before anything is destroyed.
    if (context_.ui.mode_thread != nullptr) PumpUntil([&] { return ThreadEnded(context_.ui.mode_thread); });
    if (ui().blink_thread != nullptr) {
      TerminateThread(ui().blink_thread, 0);
      CloseHandle(ui().blink_thread);
      ui().blink_thread = nullptr;
    }
    // Some tests close the window themselves.
    if (IsWindow(window_)) DestroyWindow(window_);
    if (context_.ui.eula_window != nullptr) DestroyWindow(context_.ui.eula_window);
    MSG message;
    // Empties the thread's queue, a pending WM_QUIT included, so that nothing left over reaches
    // the next test's window.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  UiState& ui() { return context_.ui; }
  bool Enabled(std::size_t button) { return IsWindowEnabled(ui().mode_buttons[button]) != FALSE; }
  // Runs a routine on a thread of its own while this thread keeps handling the window's messages.
  void OnWorker(const std::function<void()>& body) {
    // The thread start takes one plain pointer, so the routine goes there as a heap copy, which
    // the thread deletes after running it.
    auto* copy = new std::function<void()>(body);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) WINAPI -> DWORD {
          auto* f = static_cast<std::function<void()>*>(p);
          (*f)();
          delete f;
          return 0;
        },
        copy, 0, nullptr);
    // On a timeout this leaves OnWorker only; the test body goes on and the failure stays
    // recorded.
    ASSERT_TRUE(PumpUntil([&] { return ThreadEnded(thread); }));
    CloseHandle(thread);
  }
  // The entry must be in the list before it is shown, since the row is made from the last entry.
  // Its index becomes the row's item data.
  void AddRegistryEntry(const std::wstring& key, const std::wstring& tag) {
    RegistryEntry entry;
    entry.status = L"FOUND";
    entry.tag = tag;
    entry.reason_text = L"RUN";
    entry.root_name = L"HKLM";
    entry.key_path = key;
    entry.value_name = L"v";
    entry.value_text = L"C:\\x.exe";
    objects_.registry_entries.push_back(entry);
    ShowLastRegistryEntry(objects_, ui(), RegistryListChoice::kRegistry);
  }
  void CountBarSteps() {
    // Cleared before the procedure is replaced, so counts of an earlier run do not mix in. The
    // language switch makes new controls; a bar created later is not watched.
    g_bar = BarLog{};
    g_bar.own = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(ui().bar_b, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingBar)));
  }
  // Presses a mode button and waits for its thread to end.
  void RunMode(std::uint32_t id) {
    // Sent, so the command has been handled when the call returns and the mode's thread can be
    // checked at once.
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    ASSERT_NE(ui().mode_thread, nullptr);
    // The thread handle stays in the UI state after the wait.
    ASSERT_TRUE(PumpUntil([&] { return ThreadEnded(ui().mode_thread); }, 60000));
  }

  AppContext context_;
  ScanObjects objects_;
  PatternLists patterns_;
  WorkerParams params_;
  HWND window_ = nullptr;
};

TEST_F(MainWindow, ControlsSitAtTheirRectanglesFor800x600) {
  struct Case {
    const char* name;
    HWND control;
    HWND parent;
    RECT expected;  // left, top, right, bottom
  };
  // Turns left, top, width and height into the edges a RECT holds: r(670, 60, 113, 25) gives 670,
  // 60, 783, 85.
  auto r = [](int left, int top, int width, int height) { return RECT{left, top, left + width, top + height}; };
  const UiState& u = ui();
  // Each rectangle is relative to the parent named beside it. The processes and files lists sit
  // inside the tab control, while hosts, shortcuts and the MBR text are children of the main
  // window and so have other tops.
  const Case cases[] = {
      {"tab", u.tab_control, window_, r(0, 290, 664, 310)},
      {"processes list", u.pages[0], u.tab_control, r(0, 20, 664, 235)},
      {"files list", u.pages[6], u.tab_control, r(0, 20, 664, 235)},
      {"hosts", GetDlgItem(window_, 159), window_, r(0, 310, 664, 235)},
      {"shortcuts", u.pages[8], window_, r(0, 310, 664, 235)},
      {"mbr text", u.pages[7], window_, r(0, 360, 664, 185)},
      {"mbr group", u.mbr_group, window_, r(0, 310, 664, 50)},
      {"drive label", u.drive_label, window_, r(20, 330, 70, 15)},
      {"fix mbr", u.fix_mbr_button, window_, r(350, 327, 70, 20)},
      {"status group", u.status_group, window_, r(0, 180, 664, 90)},
      {"status text", u.status_text, window_, r(5, 200, 654, 60)},
      {"banner", u.banner, window_, r(0, 0, 664, 180)},
      {"options group", u.options_group, window_, r(664, 0, 126, 600)},
      {"scan", GetDlgItem(window_, 151), window_, r(670, 60, 113, 25)},
      {"delete", GetDlgItem(window_, 153), window_, r(670, 120, 113, 25)},
      {"fix host", GetDlgItem(window_, 157), window_, r(670, 150, 113, 25)},
      {"fix proxy", GetDlgItem(window_, 155), window_, r(670, 180, 113, 25)},
      {"fix dns", GetDlgItem(window_, 156), window_, r(670, 210, 113, 25)},
      {"fix shortcuts", GetDlgItem(window_, 158), window_, r(670, 270, 113, 25)},
      {"report", GetDlgItem(window_, 154), window_, r(670, 330, 113, 25)},
      {"mbr scan", GetDlgItem(window_, 161), window_, r(670, 360, 113, 25)},
      {"antirootkit", GetDlgItem(window_, 164), window_, r(670, 400, 113, 25)},
      {"bar a", u.bar_a, window_, r(670, 93, 113, 20)},
      {"bar b", u.bar_b, window_, r(0, 270, 664, 20)},
      {"driver picture", u.driver_picture, window_, r(711, 20, 32, 32)},
      {"social picture", GetDlgItem(window_, 171), window_, r(682, 455, 90, 34)},
      {"donate picture", GetDlgItem(window_, 152), window_, r(682, 499, 90, 36)},
  };
  for (const Case& c : cases) {
    // Checked first, so that a missing control is reported by its name and not as a wrong
    // rectangle.
    ASSERT_NE(c.control, nullptr) << c.name;
    RECT actual = RectIn(c.control, c.parent);
    EXPECT_TRUE(EqualRect(&actual, &c.expected) != FALSE)
        << c.name << ": " << actual.left << "," << actual.top << "," << actual.right << "," << actual.bottom;
  }
  // The status text starts with a line feed and a tab, which the tests have to repeat exactly.
  EXPECT_EQ(WindowText(ui().status_text), L"\n\t" + Text(213, kEnglish) + L"...");
  EXPECT_EQ(SendMessageW(ui().tab_control, TCM_GETITEMCOUNT, 0, 0), 9);
  EXPECT_EQ(TabText(ui().tab_control, 5), Text(236, kEnglish));
  EXPECT_EQ(SendMessageW(ui().mbr_choice_list, CB_GETCOUNT, 0, 0), 3);
  for (HWND box : ui().option_boxes) EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Right after creation: everything but Delete and Report.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(Enabled(i), i != 1 && i != 6) << i;
}

TEST_F(MainWindow, ShowPageShowsOnlyThePageOfTheIndex) {
  // Runs one step past both ends: for -1 and 9 no page may be visible. Every page is looked at for
  // every index, so one left over from the step before is found as well.
  for (int index = -1; index <= 9; ++index) {
    ShowPage(ui(), index);
    for (int page = 0; page < 9; ++page) {
      EXPECT_EQ(IsWindowVisible(ui().pages[static_cast<std::size_t>(page)]) != FALSE, page == index)
          << "index " << index << " page " << page;
    }
    // These three controls are not pages but must come and go with page 7, the MBR page.
    EXPECT_EQ(IsWindowVisible(ui().fix_mbr_button) != FALSE, index == 7) << index;
    EXPECT_EQ(IsWindowVisible(ui().drive_list) != FALSE, index == 7) << index;
    EXPECT_EQ(IsWindowVisible(ui().mbr_group) != FALSE, index == 7) << index;
  }
}

TEST_F(MainWindow, WorkersFillTheListsThroughTheRowFunctions) {
  // All rows are added from another thread, as the program's scanners do; the checks below run
  // after that thread has ended.
  OnWorker([&] {
    EXPECT_TRUE(AddProcessRow(ui().pages[0], L"KILLED", L"BLACKLIST", 4242, L"bad.exe", L"C:\\bad.exe"));
    AddRegistryEntry(L"Software\\Run", L"PAT");
    AddRegistryEntry(L"Software\\RunOnce", L"BLVALUE");
    EXPECT_TRUE(AddHookRow(ui().pages[5], L"SSDT", 37, L"NtOpenProcess", L"evil.sys", L"C:\\evil.sys", 0xdeadbeef,
                           false));
    EXPECT_TRUE(AddFileRow(ui().pages[6], L"FILE", L"FOUND", L"a.exe", L"C:\\a.exe"));
    // Changes the last row only: row 0 keeps FOUND and row 1, added second, becomes DELETED.
    SetLastRowStatus(ui().pages[1], L"DELETED");
    AppendText(ui().pages[8], L"one ");
    AppendText(ui().pages[8], L"two");
    SetStatus(ui(), L"\n\tworking...");
  });
  EXPECT_EQ(Cell(ui().pages[0], 0, 2), L"4242");
  EXPECT_EQ(Cell(ui().pages[0], 0, 4), L"C:\\bad.exe");
  ASSERT_EQ(Rows(ui().pages[1]), 2);
  EXPECT_EQ(Cell(ui().pages[1], 0, 0), L"FOUND");
  EXPECT_EQ(Cell(ui().pages[1], 1, 0), L"DELETED") << "the last row's status changes";
  EXPECT_EQ(Cell(ui().pages[1], 1, 5), L"Software\\RunOnce");
  EXPECT_EQ(RowOfData(ui().pages[1], 1), 1) << "item data is the entry index";
  // State image 2 is a ticked box: a new registry row starts out selected for deletion.
  EXPECT_EQ(SendMessageW(ui().pages[1], LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  EXPECT_EQ(Cell(ui().pages[5], 0, 1), L"37");
  // The address is shown in hexadecimal and the false flag of the hook row as "0" in the column
  // after it.
  EXPECT_EQ(Cell(ui().pages[5], 0, 5), L"0xdeadbeef");
  EXPECT_EQ(Cell(ui().pages[5], 0, 6), L"0");
  EXPECT_EQ(Cell(ui().pages[6], 0, 3), L"C:\\a.exe");
  EXPECT_EQ(WindowText(ui().pages[8]), L"one two");
  EXPECT_EQ(WindowText(ui().status_text), L"\n\tworking...");
  // An empty list has no last row to change.
  SetLastRowStatus(ui().pages[3], L"X");
  EXPECT_EQ(Rows(ui().pages[3]), 0);
}

// Watches what a list is told and when it paints.
struct ListWatch {
  WNDPROC own = nullptr;
  int paints = 0;
  int redraw_off = 0;
  int redraw_on = 0;
};
// Global for the same reason as g_bar: the procedure below has no other way to reach it.
ListWatch g_list;

LRESULT CALLBACK WatchingList(HWND list, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) ++g_list.paints;
  // A list with redraw switched off does not paint. Counting both directions shows later whether
  // each hold was released.
  if (message == WM_SETREDRAW) ++(wparam != FALSE ? g_list.redraw_on : g_list.redraw_off);
  return CallWindowProcW(g_list.own, list, message, wparam, lparam);
}

// A burst of findings must not repaint the list once per row (the cost grows with the rows shown),
// and must still be drawn soon after, with every row in it.
TEST_F(MainWindow, ABurstOfRowsIsDrawnOnceShortlyAfter) {
  ShowPage(ui(), kPageRegistry);  // a hidden list never paints
  HWND list = ui().pages[kPageRegistry];
  // The struct is cleared before its `own` is filled, because the new procedure may be called as
  // soon as it is set.
  g_list = ListWatch{};
  g_list.own = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchingList)));
  // A condition that is never met turns PumpUntil into "handle messages for this long".
  PumpUntil([] { return false; }, 200);  // the first paint of the window is not the burst's
  g_list.paints = 0;
  ScanSink sink = MakeWindowSink(ui());
  constexpr int kBurst = 200;
  OnWorker([&] {
    for (int i = 0; i < kBurst; ++i) {
      RegistryEntry entry;
      entry.status = L"FOUND";
      entry.value_name = L"v" + std::to_wstring(i);
      objects_.registry_entries.push_back(entry);
      // The sink is called as a scanner would call it, once for each entry and right after the
      // entry was appended.
      sink.show_registry_entry(sink.target, objects_, RegistryListChoice::kRegistry);
    }
  });
  // Taken as soon as the worker has ended and before pumping goes on, so that the delayed drawing
  // does not count as part of the burst.
  int paints_during_burst = g_list.paints;
  // A timer tick may fall inside a slow burst and draw once; row by row it paints dozens of times.
  EXPECT_LE(paints_during_burst, kBurst / 10) << "the list repainted row by row";
  EXPECT_GE(g_list.redraw_off, 1);
  // Equal counts mean that no hold is still open, and the paint shows that the list was really
  // drawn after it.
  EXPECT_TRUE(PumpUntil([] { return g_list.redraw_on == g_list.redraw_off && g_list.paints > 0; }, 2000))
      << "the held list was not drawn again";
  ASSERT_EQ(Rows(list), kBurst);
  // The last row proves that rows added during the hold were kept: index 199 carries the value
  // name v199.
  EXPECT_EQ(Cell(list, kBurst - 1, 6), L"v" + std::to_wstring(kBurst - 1));
  // The original procedure is put back while the list still exists.
  SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_list.own));
}

// Nothing is drawn here: the test sends the tab control the notifications that a list view sends
// its parent while painting, and reads the colours from the structure that comes back.
TEST_F(MainWindow, CellColoursComeFromTheTabProcedure) {
  AddProcessRow(ui().pages[0], L"KILLED", L"BLACKLIST", 1, L"a", L"b");
  AddHookRow(ui().pages[5], L"SSDT", 1, L"f", L"m", L"p", 1, true);
  struct Case {
    HWND list;
    int row;
    int column;
    COLORREF text;
    COLORREF back;
  };
  const Case cases[] = {
      {ui().pages[0], 0, 0, RGB(255, 255, 255), RGB(21, 171, 41)},
      {ui().pages[0], 0, 3, RGB(214, 17, 30), RGB(255, 255, 255)},
      {ui().pages[5], 0, 2, RGB(255, 255, 255), RGB(0, 0, 0)},
      {ui().pages[0], 7, 0, RGB(0, 0, 0), RGB(255, 255, 255)},  // no such row: plain
  };
  for (const Case& c : cases) {
    NMLVCUSTOMDRAW draw = {};
    draw.nmcd.hdr.hwndFrom = c.list;
    draw.nmcd.hdr.code = static_cast<UINT>(NM_CUSTOMDRAW);
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    // The answer to the first stage matters: only CDRF_NOTIFYITEMDRAW makes a list view ask again
    // for its items.
    EXPECT_EQ(SendMessageW(ui().tab_control, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&draw)), CDRF_NOTIFYITEMDRAW);
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(c.row);
    draw.iSubItem = c.column;
    // CDRF_NEWFONT tells the list to use the changed colours. The same structure goes through both
    // stages, so its list handle stays set.
    EXPECT_EQ(SendMessageW(ui().tab_control, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&draw)), CDRF_NEWFONT);
    EXPECT_EQ(draw.clrText, c.text) << c.row << "," << c.column;
    EXPECT_EQ(draw.clrTextBk, c.back) << c.row << "," << c.column;
  }
}

// Fills every kind of page, switches to French and checks what must survive the new controls:
// rows, item data, check marks and edit texts. The status line and the selected page are meant to
// start afresh.
TEST_F(MainWindow, LanguageSwitchRebuildsInFrenchAndKeepsEverything) {
  AddProcessRow(ui().pages[0], L"KILLED", L"WINDOW", 7, L"p.exe", L"C:\\p.exe");
  // As a Scan leaves it: check boxes on, one row unchecked by the user.
  SendMessageW(ui().pages[1], LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  AddRegistryEntry(L"K0", L"PAT");
  AddRegistryEntry(L"K1", L"PAT");
  AddRegistryEntry(L"K2", L"PAT");
  // One box is cleared, so that a restore that simply ticks every row is noticed.
  ListView_SetCheckState(ui().pages[1], 1, FALSE);
  AddHookRow(ui().pages[5], L"INLINE", 3, L"f", L"m", L"p", 0x10, true);
  SetWindowTextW(ui().pages[2], L"127.0.0.1 localhost");
  SetWindowTextW(ui().pages[7], L"mbr text");
  // Any page but the first: after the switch page 0 must be selected, which proves the reset.
  SelectPage(ui(), 5);
  SetStatus(ui(), L"\n\tsomething else");
  // Kept to show that the controls were made anew and not just given other texts.
  HWND old_tab = ui().tab_control;

  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(120, 0), 0);

  EXPECT_EQ(context_.language_choice, 1u);
  EXPECT_NE(ui().tab_control, old_tab) << "the controls are new";
  EXPECT_EQ(TabText(ui().tab_control, 0), Text(204, kFrench));
  // Guards the check above: if both languages had the same text, it would prove nothing.
  EXPECT_NE(Text(204, kFrench), Text(204, kEnglish));
  EXPECT_EQ(WindowText(ui().mode_buttons[0]), Text(206, kFrench));
  // The text set before the switch is gone and the starting text stands there in the new language.
  EXPECT_EQ(WindowText(ui().status_text), L"\n\t" + Text(213, kFrench) + L"...");
  EXPECT_EQ(SendMessageW(ui().tab_control, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(IsWindowVisible(ui().pages[0]));
  wchar_t caption[64] = {};
  GetMenuStringW(GetMenu(window_), 0, caption, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(caption), L"&Fichier");
  EXPECT_EQ(Cell(ui().pages[0], 0, 3), L"p.exe");
  ASSERT_EQ(Rows(ui().pages[1]), 3);
  EXPECT_EQ(Cell(ui().pages[1], 2, 5), L"K2");
  EXPECT_EQ(Cell(ui().pages[5], 0, 6), L"1");
  EXPECT_EQ(WindowText(ui().pages[2]), L"127.0.0.1 localhost");
  EXPECT_EQ(WindowText(ui().pages[7]), L"mbr text");
  // Delete after the switch must still find the user's choices by entry index.
  EXPECT_EQ(RowOfData(ui().pages[1], 2), 2);
  EXPECT_TRUE(ListView_GetCheckState(ui().pages[1], 0));
  EXPECT_FALSE(ListView_GetCheckState(ui().pages[1], 1));
  for (HWND box : ui().option_boxes) EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(Enabled(1)) << "no Scan has finished: Delete stays off";

  // With a finished Scan the next switch has to leave all seven buttons on, Delete and Report
  // included.
  ui().scan_done = true;
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(121, 0), 0);
  EXPECT_EQ(TabText(ui().tab_control, 0), Text(204, kEnglish));
  for (std::size_t i = 0; i < 7; ++i) EXPECT_TRUE(Enabled(i)) << i;
}

TEST_F(MainWindow, LanguageSwitchWhileAModeRunsKeepsTheButtonsOff) {
  // Manual reset and not signalled: the thread below stands for a running mode until the test
  // releases it.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // With a finished Scan the buttons would otherwise come on, so only the running thread can
  // explain that they stay off.
  ui().scan_done = true;
  ui().mode_thread = CreateThread(
      nullptr, 0, [](LPVOID e) WINAPI -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(e), 30000); },
      release, 0, nullptr);
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(120, 0), 0);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_FALSE(Enabled(i)) << i;
  for (HWND box : ui().option_boxes) EXPECT_FALSE(IsWindowEnabled(box));
  // Released only after the checks. The thread must end before the event is closed, because it
  // waits on that handle.
  SetEvent(release);
  WaitForSingleObject(ui().mode_thread, 30000);
  CloseHandle(release);
}

TEST_F(MainWindow, ClosingAfterFindingsAsksAndNoKeepsTheWindow) {
  AddRegistryEntry(L"K", L"PAT");
  struct Answer {
    int button;
    std::wstring text;
  };
  // No comes first, as the window must survive to be asked a second time; Yes then closes it.
  for (int button : {IDNO, IDYES}) {
    Answer answer{button, L""};
    // The question blocks the WM_CLOSE below until it is answered, so another thread has to find
    // the box and press the button.
    HANDLE helper = CreateThread(
        nullptr, 0,
        [](LPVOID p) WINAPI -> DWORD {
          auto* a = static_cast<Answer*>(p);
          HWND box = WaitForWindow(GetCurrentProcessId(), L"#32770", nullptr, 20000);
          // If no box comes, the text stays empty and the comparison below fails.
          if (box == nullptr) return 1;
          a->text = MessageBoxText(box);
          PostMessageW(box, WM_COMMAND, MAKEWPARAM(a->button, BN_CLICKED), 0);
          return 0;
        },
        &answer, 0, nullptr);
    SendMessageW(window_, WM_CLOSE, 0, 0);
    // `answer` lives on this stack, so the helper must be finished before the loop goes on to its
    // next round.
    WaitForSingleObject(helper, 30000);
    CloseHandle(helper);
    EXPECT_EQ(answer.text, Text(329, kEnglish));
    EXPECT_EQ(IsWindow(window_) != FALSE, button == IDNO);
  }
}

TEST_F(MainWindow, NoQuestionAfterADelete) {
  AddRegistryEntry(L"K", L"PAT");
  // With this flag set there must be no question. No helper stands ready to answer one, so an
  // unexpected box would hold the test up.
  context_.items_deleted = true;
  SendMessageW(window_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window_));
}

struct ModeCase {
  const char* name;
  std::uint32_t button;
  // Index of the page that the mode must bring to the front.
  int tab;
  std::uint32_t mode;
  // String id of the status text at the end; `ending` is what follows it, either nothing or three
  // dots.
  std::uint32_t final_text;
  const wchar_t* ending;
  int range;        // steps announced on bar B
  int own_steps;    // steps the mode takes: every mode fills its bar
};

class Modes : public MainWindow, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Modes, EachModeSelectsItsPageAndEndsWithEverythingEnabled) {
  const ModeCase& c = GetParam();
  // Page 0 is none of the expected ones, so each mode has to change the page itself.
  SelectPage(ui(), 0);
  // Must come before the run, since the range is set early in it.
  CountBarSteps();
  RunMode(c.button);
  EXPECT_EQ(g_bar.range, c.range);
  // Equal to the announced range: a mode that skips a step or takes one too many shows up here.
  EXPECT_EQ(g_bar.steps, c.own_steps);
  EXPECT_EQ(SendMessageW(ui().tab_control, TCM_GETCURSEL, 0, 0), c.tab);
  EXPECT_TRUE(IsWindowVisible(ui().pages[static_cast<std::size_t>(c.tab)]));
  EXPECT_EQ(context_.mode, c.mode);
  // Every mode but Scan, which is mode 1, sets the flag.
  EXPECT_EQ(context_.delete_mode, c.mode != 1);
  EXPECT_EQ(WindowText(ui().status_text), L"\n\t" + Text(c.final_text, kEnglish) + c.ending);
  // All seven, so Delete and Report are on after every mode, not only after a Scan.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_TRUE(Enabled(i)) << i;
  for (HWND box : ui().option_boxes) EXPECT_TRUE(IsWindowEnabled(box));
  PBRANGE range = {};
  SendMessageW(ui().bar_b, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iHigh, 100) << "bar B idle again";
  EXPECT_EQ(SendMessageW(ui().bar_b, PBM_GETPOS, 0, 0), 0);
}

// One line per mode, in the order of the struct's fields. Scan, for example, is button 151, shows
// page 1, runs as mode 1, ends with text 232 and takes 38 of 38 steps. The first field becomes the
// last part of the test's name.
INSTANTIATE_TEST_SUITE_P(All, Modes,
                         ::testing::Values(ModeCase{"Scan", 151, 1, 1, 232, L"", 38, 38},
                                           ModeCase{"Delete", 153, 1, 2, 235, L"", 38, 38},
                                           ModeCase{"Hosts", 157, 2, 3, 261, L"...", 8, 8},
                                           ModeCase{"Proxy", 155, 3, 4, 251, L"...", 7, 7},
                                           ModeCase{"Dns", 156, 4, 5, 253, L"...", 7, 7},
                                           ModeCase{"Shortcuts", 158, 8, 6, 270, L"...", 18, 18}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// Without common controls 6 (Windows 2000) the busy bar moves by steps posted from a helper; it
// stops where the bar turns to steps or idle, and nothing arrives afterwards.
TEST_F(MainWindow, BusyBarMovesWithoutTheMarquee) {
  // A bar of its own, outside the main window, so that no mode or layout code touches it.
  HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_POPUP | PBS_SMOOTH, 0, 0, 100, 10, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(bar, nullptr);
  const auto position = [&] { return SendMessageW(bar, PBM_GETPOS, 0, 0); };
  BarMoving(bar);
  EXPECT_EQ(position(), 0);
  // Steps are posted as messages, so they only arrive while this thread pumps.
  EXPECT_TRUE(PumpUntil([&] { return position() >= 10; }, 5000)) << "the bar moves";
  BarIdle(bar);
  // Long enough for a step that was already under way to arrive; it must not move the idle bar.
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(position(), 0) << "no step after the bar went idle";
  BarMoving(bar);
  EXPECT_TRUE(PumpUntil([&] { return position() > 0; }, 5000));
  // The same check for the other way out of the busy state: with a range of 3 a single late step
  // would be plain to see.
  BarSteps(bar, 3);
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(position(), 0) << "no step after the bar turned to steps";
  DestroyWindow(bar);
}

TEST_F(MainWindow, PreScanFillsBarBAndEnablesAllButDeleteAndReport) {
  // Accepted in an earlier run, so the pre-scan does not stop at the licence.
  HANDLE eula = CreateFileW((context_.system.quarantine_folder + L"\\Eula.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(eula, INVALID_HANDLE_VALUE);
  // The file stays empty: its existence alone counts as acceptance.
  CloseHandle(eula);
  CountBarSteps();
  // A 64-bit system skips the kernel steps; a 32-bit one tries them, and no driver loads in this
  // build. Either way bar B takes all its steps.
  for (bool is_64bit : {true, false}) {
    // Sets up the opposite of what is expected: a stale row that must vanish, and Delete and
    // Report switched on so that the pre-scan has to switch them off.
    AddProcessRow(ui().pages[0], L"old", L"old", 1, L"old", L"old");
    ui().scan_done = true;
    EnableButtons(ui());
    context_.system.is_64bit = is_64bit;
    context_.no_driver = is_64bit;
    // Kept so that the redirected folder of the 32-bit round can be undone below.
    const std::wstring system_folder = context_.system.folders[kFolderSystem];
    if (!is_64bit) {
      // The driver's file goes to a folder of the test's own.
      context_.system.folders[kFolderSystem] = FreshFolder(L"ui-system");
      CreateDirectoryW((context_.system.folders[kFolderSystem] + L"\\drivers").c_str(), nullptr);
    }
    // Runs the thread's routine directly on a worker; its messages to the window are handled
    // meanwhile.
    OnWorker([&] { PreScanThread(&params_); });
    if (!is_64bit) {
      // What the failed load registered is taken away by the program's own shutdown, as at the end
      // of a run: nothing of it is left in the prefix for the tests that follow.
      Shutdown(context_);
      HKEY service = nullptr;
      EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Deepglass", 0,
                              KEY_READ | KEY_WOW64_64KEY, &service),
                ERROR_SUCCESS);
      if (service != nullptr) RegCloseKey(service);
    }
    // The settings go back before the checks, so that a changed folder or driver flag does not
    // reach the next round or TearDown.
    context_.system.folders[kFolderSystem] = system_folder;
    context_.system.is_64bit = true;
    context_.no_driver = true;
    EXPECT_EQ(g_bar.range, 12) << is_64bit;
    // The second round starts from 0 again, because CountingBar clears the steps whenever a new
    // range is announced.
    EXPECT_EQ(g_bar.steps, 12) << "bar B ends full; 64-bit: " << is_64bit;
    EXPECT_FALSE(context_.driver.loaded);
    EXPECT_EQ(Rows(ui().pages[0]), 0) << "the processes list starts empty";
    EXPECT_EQ(WindowText(ui().status_text), L"\t" + Text(222, kEnglish));
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(Enabled(i), i != 1 && i != 6) << i;
    for (HWND box : ui().option_boxes) EXPECT_TRUE(IsWindowEnabled(box));
  }
}

TEST_F(MainWindow, ScanThenDeleteTurnTheCheckBoxesOnAndOff) {
  RunMode(151);
  EXPECT_TRUE(ui().scan_done);
  // The check boxes come with the Scan: they are what the user chooses by before a Delete.
  EXPECT_NE(SendMessageW(ui().pages[1], LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES, 0);
  EXPECT_FALSE(context_.items_deleted);
  RunMode(153);
  // The Delete uses the findings up: scan_done falls back, the boxes go, and items_deleted is set,
  // which also silences the question on closing.
  EXPECT_FALSE(ui().scan_done);
  EXPECT_TRUE(context_.items_deleted);
  EXPECT_EQ(SendMessageW(ui().pages[1], LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES, 0);
}

// Fix Shortcuts writes the restore's account into the shortcuts page through the window: no backup
// in the test's temporary folder, the prefix's only drive (C:, a fixed disk) walked.
TEST_F(MainWindow, FixShortcutsWritesItsAccountIntoTheShortcutsPage) {
  // Text from before, which must be replaced: the check below wants the account to begin at the
  // very first character.
  SetWindowTextW(ui().pages[8], L"old text");
  RunMode(158);
  const std::wstring text = WindowText(ui().pages[8]);
  // rfind with position 0 looks at the start only, so this means "begins with".
  EXPECT_EQ(text.rfind(L"--- Backup : No backup found ---\r\n--- Desktop ---\r\n", 0), 0u) << text;
  EXPECT_NE(text.find(L"--- User folder ---\r\n"), std::wstring::npos) << text;
  EXPECT_NE(text.find(L"\r\nDrives found : [C:]\r\n--- [C:] \\Device\\"), std::wstring::npos) << text;
  EXPECT_NE(text.find(L" -- 0x3 --> Restoring... ---\r\n"), std::wstring::npos) << text;
  const ShortcutResults& results = objects_.shortcut_results;
  // The results object must tell the same story as the page: no backup, one drive, restored.
  EXPECT_FALSE(results.backup_found);
  ASSERT_EQ(results.drives.size(), 1u);
  EXPECT_EQ(results.drives[0].name, L"C:");
  EXPECT_TRUE(results.drives[0].restored);
}

TEST_F(MainWindow, EulaAcceptKeepsTheFileDeclineDeletesIt) {
  const std::wstring eula = context_.system.quarantine_folder + L"\\Eula.txt";
  // Decline first, then accept: the second round leaves the licence file behind, which the last
  // call needs in order to skip the window.
  for (int answer : {0, 1}) {
    // Starts as the opposite of the expected answer, so a worker that writes nothing fails the
    // check.
    bool result = !answer;
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](LPVOID p) WINAPI -> DWORD {
          auto* self = static_cast<std::pair<AppContext*, bool*>*>(p);
          *self->second = AskEula(*self->first);
          return 0;
        },
        new std::pair<AppContext*, bool*>(&context_, &result), 0, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(ui().eula_window) != FALSE; }));
    std::wstring shown;
    // The licence text stands in the window's edit control, which is found by its class name.
    EnumChildWindows(
        ui().eula_window,
        [](HWND child, LPARAM p) CALLBACK -> BOOL {
          wchar_t name[32] = {};
          GetClassNameW(child, name, 32);
          if (_wcsicmp(name, L"Edit") == 0) *reinterpret_cast<std::wstring*>(p) = WindowText(child);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&shown));
    EXPECT_EQ(shown.rfind(L"OSTRIVEX - LICENCE TERMS\r\n", 0), 0u) << "line feeds shown as pairs";
    // 165 is the accept button, 166 the decline button.
    SendMessageW(ui().eula_window, WM_COMMAND, MAKEWPARAM(answer == 1 ? 165 : 166, 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return ThreadEnded(worker); }));
    CloseHandle(worker);
    EXPECT_EQ(result, answer == 1);
    EXPECT_EQ(FileExists(eula), answer == 1);
    EXPECT_FALSE(IsWindowVisible(ui().eula_window));
    // Back to "no answer yet", so that the next question does not end with the old one.
    EXPECT_EQ(ui().answer, -1);
  }
  // Accepted earlier: no window this time.
  EXPECT_TRUE(AskEula(context_));
  EXPECT_FALSE(IsWindowVisible(ui().eula_window));
}

// Finds controls at any depth below the parent, because EnumChildWindows also visits the children
// of children. Class names are compared without regard to case.
std::vector<HWND> ChildrenOfClass(HWND parent, const wchar_t* window_class) {
  struct Search {
    const wchar_t* window_class;
    std::vector<HWND> found;
  } search{window_class, {}};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM p) CALLBACK -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        if (_wcsicmp(name, s->window_class) == 0) s->found.push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST_F(MainWindow, TheFirstSixModeButtonsCarryTheirTooltips) {
  for (std::size_t i = 0; i < 6; ++i) {
    HWND tip = ui().tooltips[i];
    ASSERT_NE(tip, nullptr) << i;
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1) << i;
    EXPECT_NE(GetWindowLongPtrW(tip, GWL_STYLE) & TTS_BALLOON, 0) << i;
    wchar_t text[256] = {};
    TOOLINFOW info = {};
    // The size of the structure without its last field, which the older common controls require;
    // the newer ones accept it too.
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.hwnd = window_;
    // A tool is identified by its owner window and its id together, and here the id is the
    // button's own handle.
    info.uId = reinterpret_cast<UINT_PTR>(ui().mode_buttons[i]);
    info.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&info));
    // The texts are consecutive: button 0 has id 214, button 5 has 219.
    EXPECT_EQ(std::wstring(text), Text(214 + static_cast<std::uint32_t>(i), kEnglish)) << i;
  }
}

TEST_F(MainWindow, AboutAndDonateWindowsFromTheirCommands) {
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(104, 0), 0);
  HWND about = ui().about_window;
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(IsWindowVisible(about));
  EXPECT_EQ(WindowText(about), Text(389, kEnglish));
  EXPECT_EQ(ChildrenOfClass(about, L"RICHEDIT50W").size(), 7u) << "two pages, a blog, three networks, mail";
  std::vector<HWND> edits = ChildrenOfClass(about, L"Edit");
  // An assertion, because the next line reads element 0.
  ASSERT_GE(edits.size(), 1u);
  EXPECT_EQ(WindowText(edits[0]), L"Ostrivex V8.5.1 [Feb 12 2013]");
  SendMessageW(about, WM_COMMAND, MAKEWPARAM(172, 0), 0);
  // The handle was taken beforehand, so it can still be asked about after the window has closed.
  EXPECT_FALSE(IsWindow(about)) << "OK closes it";

  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(152, 0), 0);
  HWND donate = ui().donate_window;
  ASSERT_NE(donate, nullptr);
  EXPECT_EQ(WindowText(donate), Text(380, kEnglish));
  EXPECT_EQ(WindowText(GetDlgItem(donate, 168)), L"EUR (\u20AC)");
  EXPECT_EQ(WindowText(GetDlgItem(donate, 169)), L"USD ($)");
  DestroyWindow(donate);
}

// Before any check no drive was read: the repair refuses and says why.
TEST_F(MainWindow, FixMbrBeforeAnyCheckSaysWhyItCouldNot) {
  // Filled by the helper thread and read only after it has ended.
  std::wstring text;
  std::wstring caption;
  struct Seen {
    std::wstring* text;
    std::wstring* caption;
  } seen{&text, &caption};
  // The message box keeps the command below from returning, so a helper reads it and presses OK.
  HANDLE helper = CreateThread(
      nullptr, 0,
      [](LPVOID p) WINAPI -> DWORD {
        auto* s = static_cast<Seen*>(p);
        HWND box = WaitForWindow(GetCurrentProcessId(), L"#32770", nullptr, 20000);
        if (box == nullptr) return 1;
        *s->text = MessageBoxText(box);
        *s->caption = WindowText(box);
        PressOk(box);
        return 0;
      },
      &seen, 0, nullptr);
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(162, 0), 0);
  WaitForSingleObject(helper, 30000);
  CloseHandle(helper);
  EXPECT_EQ(text, L"[" + Text(326, kEnglish) + L"] Read method error");
  EXPECT_EQ(caption, Text(396, kEnglish));
}

TEST_F(MainWindow, PreviousRunsComeFromTheQuarantineLogOnceEach) {
  std::wstring log = context_.system.quarantine_folder + L"\\QuarantineReport.txt";
  HANDLE file = CreateFileW(log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Five lines, two results: a.exe counts once although it is listed twice, c.dll comes through
  // with its bare line feed, the line without an arrow is passed over, and the last one has an
  // arrow but no path.
  const char text[] = "Quarantine\r\n[1.vir] -> C:\\a.exe\r\n[2.vir] -> C:\\b\\c.dll\n[3.vir] -> C:\\a.exe\r\nnothing\r\n[4.vir] ->\r\n";
  DWORD written = 0;
  // One less than the array, so the terminator does not go into the file.
  WriteFile(file, text, sizeof(text) - 1, &written, nullptr);
  CloseHandle(file);
  LoadPreviousRuns(context_, objects_);
  ASSERT_EQ(objects_.previous_run_files.size(), 2u);
  EXPECT_EQ(objects_.previous_run_files[0].path, L"C:\\a.exe");
  EXPECT_EQ(objects_.previous_run_files[0].name, L"a.exe");
  EXPECT_EQ(objects_.previous_run_files[1].path, L"C:\\b\\c.dll");
  DeleteFileW(log.c_str());
  LoadPreviousRuns(context_, objects_);
  // The two entries from before are still there: a second load neither clears nor repeats them.
  EXPECT_EQ(objects_.previous_run_files.size(), 2u) << "a missing log adds nothing";
}

TEST_F(MainWindow, BlinkShowsTheTopFamilyUntilTheNextMode) {
  ASSERT_TRUE(open_signature_db(context_.signature_db));
  // Many families at once, so that picking the one with the highest priority is really put to the
  // test.
  for (std::uint32_t family = 0; family < 64; ++family) context_.detected_families.push_back(family);
  std::wstring expected = top_priority_pattern_name(context_.signature_db, context_.detected_families);
  // Without this an empty name would match an empty label and prove nothing.
  ASSERT_FALSE(expected.empty());
  OnWorker([&] { StartBlink(params_); });
  ASSERT_NE(ui().blink_thread, nullptr);
  EXPECT_EQ(WindowText(ui().infection_label), expected);
  EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(ui().infection_label) != FALSE; }, 5000));
  EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(ui().infection_label) == FALSE; }, 5000)) << "it blinks";

  // The next mode ends the blinking thread itself: a thread left running would show the label again
  // in its next visible phase, whatever one look at the label happened to see.
  HANDLE old_thread = nullptr;
  // StartBlink gives up its own handle, so the test needs a second one to see the thread end. The
  // right to wait is all it asks for.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), ui().blink_thread, GetCurrentProcess(), &old_thread, SYNCHRONIZE,
                              FALSE, 0));
  // With no families left the next call may only stop the old blinking and must not start a new
  // one.
  context_.detected_families.clear();
  OnWorker([&] { StartBlink(params_); });
  EXPECT_EQ(ui().blink_thread, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(old_thread, 0) == WAIT_OBJECT_0; }, 5000))
      << "the old thread is gone";
  CloseHandle(old_thread);
  // Here the timeout is the success: the label must stay hidden for the whole time.
  EXPECT_FALSE(PumpUntil([&] { return IsWindowVisible(ui().infection_label) != FALSE; }, 1700))
      << "nothing shows the label again";
  EXPECT_FALSE(IsWindowVisible(ui().infection_picture));
}

TEST(DropResourceToFile, ResultCodes) {
  std::wstring folder = FreshFolder(L"drop");
  std::wstring path = folder + L"\\licence.txt";
  // The result is 1 for a new file, 183 (ERROR_ALREADY_EXISTS) when the file was there before, and
  // 0 when nothing could be written.
  EXPECT_EQ(DropResourceToFile(L"BINARY", 195, path), 1u);
  EXPECT_EQ(DropResourceToFile(L"BINARY", 195, path), 183u) << "already there, overwritten all the same";
  EXPECT_EQ(DropResourceToFile(L"BINARY", 9999, folder + L"\\none.txt"), 0u);
  // An unknown resource must not leave an empty file behind.
  EXPECT_FALSE(FileExists(folder + L"\\none.txt"));
  EXPECT_EQ(DropResourceToFile(L"BINARY", 195, folder + L"\\no-such-folder\\x.txt"), 0u);
}

// The strict text of an id in one language's own table (no fallback).
bool HasOwnText(std::uint32_t id, std::uint16_t language) {
  HMODULE self = GetModuleHandleW(nullptr);
  // Type 6 is a string table, and strings are stored in blocks of sixteen counted from 1. Id 213
  // is in block 213 / 16 + 1 = 14, at position 213 % 16 = 5.
  HRSRC resource = FindResourceExW(self, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(id / 16 + 1), language);
  if (resource == nullptr) return false;
  const auto* data = static_cast<const WCHAR*>(LockResource(LoadResource(self, resource)));
  std::size_t at = 0;
  // Each string is a length followed by that many characters, without a terminator, so the ones in
  // front are stepped over one by one.
  for (std::uint32_t i = 0; i < id % 16; ++i) at += 1 + data[at];
  // A length of 0 marks a missing string. LoadString could hide the gap by falling back to another
  // language.
  return data[at] != 0;
}

TEST(Resources, EveryLanguageHasItsTextsAndMenus) {
  // The languages that must be complete, each with its own table and both menus; leaving one out
  // here would leave it unchecked.
  const std::uint16_t languages[] = {12, 1033, 1029, 1031, 1032, 1046, 1051, 1028, 1043, 1034, 1049, 1045, 1040, 1042};
  HMODULE self = GetModuleHandleW(nullptr);
  for (std::uint16_t language : languages) {
    for (std::uint32_t id = 200; id <= 396; ++id) EXPECT_TRUE(HasOwnText(id, language)) << id << " in " << language;
    // Type 4 is a menu. The exact language is asked for, so a menu of another language does not
    // count.
    EXPECT_NE(FindResourceExW(self, MAKEINTRESOURCEW(4), MAKEINTRESOURCEW(109), language), nullptr) << language;
    EXPECT_NE(FindResourceExW(self, MAKEINTRESOURCEW(4), L"MENU_CONTEXT", language), nullptr) << language;
    HMENU menu = LoadMenuForLanguage(self, MAKEINTRESOURCEW(109), language);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 2)), 14) << "the fourteen languages";
    // A menu that belongs to no window is not freed by the system while the program runs.
    DestroyMenu(menu);
  }
  for (int bitmap : {110, 111, 112, 113, 119, 129, 130, 131, 132, 133, 134, 135}) {
    HBITMAP loaded = LoadBitmapW(self, MAKEINTRESOURCEW(bitmap));
    EXPECT_NE(loaded, nullptr) << bitmap;
    if (loaded != nullptr) DeleteObject(loaded);
  }
  HACCEL accelerators = LoadAcceleratorsW(self, MAKEINTRESOURCEW(109));
  ASSERT_NE(accelerators, nullptr);
  // Room for more than the two entries expected, so that an additional one shows in the count.
  ACCEL entries[8] = {};
  int count = CopyAcceleratorTableW(accelerators, entries, 8);
  ASSERT_EQ(count, 2);
  for (int i = 0; i < count; ++i) {
    // Command 104 opens the About window, here by Alt with a question mark or a slash.
    EXPECT_EQ(entries[i].cmd, 104);
    EXPECT_NE(entries[i].fVirt & FALT, 0);
    EXPECT_EQ(entries[i].fVirt & FVIRTKEY, 0) << "character keys";
    EXPECT_TRUE(entries[i].key == '?' || entries[i].key == '/') << entries[i].key;
  }
}

}  // namespace
