/*
 * Turns what a scanner reports into changes of the main window's controls. MakeWindowSink fills a
 * ScanSink with plain functions and one untyped target pointer, which the functions turn back into
 * the UiState. Calls that add or alter list rows run as one unit on the main window's thread; the
 * status, progress bar, text and option calls start directly on the calling thread.
 */
#include "ui/window_sink_win.h"

#include <windows.h>

#include "ui/list_redraw_win.h"
#include "ui/rows_win.h"

namespace {

const UiState& Ui(void* target) { return *static_cast<const UiState*>(target); }

HWND ListOf(const UiState& ui, SinkList list) {
  switch (list) {
    case SinkList::kProcesses: return ui.pages[kPageProcesses];
    case SinkList::kRegistry: return ui.pages[kPageRegistry];
    case SinkList::kProxy: return ui.pages[kPageProxy];
    case SinkList::kDns: return ui.pages[kPageDns];
    case SinkList::kHosts: return ui.pages[kPageHosts];
    case SinkList::kHooks: return ui.pages[kPageHooks];
    case SinkList::kFiles: return ui.pages[kPageFiles];
    case SinkList::kMbr: return ui.pages[kPageMbr];
    case SinkList::kShortcuts: return ui.pages[kPageShortcuts];
  }
  // A value that matches no case yields a null handle, which callers pass on untested.
  return nullptr;
}

void SetStatusLine(void* target, const std::wstring& text) { SetStatus(Ui(target), text); }

void StepBar(void* target) { BarStep(Ui(target).bar_b); }

// Runs `work` on the main window's thread: called from the worker, the whole row is one message.
template <typename Work>
void OnWindowThread(const UiState& ui, Work work) {
  // The owner is 0 when there is no window or its handle is no longer valid; the work then runs on
  // the calling thread.
  DWORD owner = ui.main_window != nullptr ? GetWindowThreadProcessId(ui.main_window, nullptr) : 0;
  if (owner == 0 || owner == GetCurrentThreadId()) {
    work();
    return;
  }
  // Without captures the lambda converts to a plain function pointer, which fits in wparam; the
  // cast inside restores the Work type.
  auto run = [](void* argument) { (*static_cast<Work*>(argument))(); };
  // SendMessageW returns only after the window's thread has handled the message, so the pointer to
  // the local work and its captured references stay valid. A posted message would leave them
  // dangling. The window's thread must not block waiting for the worker here, or both hang.
  SendMessageW(ui.main_window, kMsgRunOnWindowThread, reinterpret_cast<WPARAM>(static_cast<void (*)(void*)>(run)),
               reinterpret_cast<LPARAM>(&work));
}

void ProcessRow(void* target, const std::wstring& status, const std::wstring& tag, std::uint32_t pid,
                const std::wstring& name, const std::wstring& path) {
  const UiState& ui = Ui(target);
  OnWindowThread(ui, [&] {
    HoldListDrawing(ui, ui.pages[kPageProcesses]);
    AddProcessRow(ui.pages[kPageProcesses], status, tag, pid, name, path); });
}

void RegistryEntryRow(void* target, const ScanObjects& objects, RegistryListChoice which) {
  const UiState& ui = Ui(target);
  // The calling worker is blocked meanwhile, so it cannot add to objects while the last entry is
  // read.
  OnWindowThread(ui, [&] {
    HoldListDrawing(ui, RegistryList(ui, which));
    ShowLastRegistryEntry(objects, ui, which);
  });
}

void FileRow(void* target, const std::wstring& kind, const std::wstring& status, const std::wstring& name,
             const std::wstring& path) {
  const UiState& ui = Ui(target);
  OnWindowThread(ui, [&] {
    HoldListDrawing(ui, ui.pages[kPageFiles]);
    AddFileRow(ui.pages[kPageFiles], kind, status, name, path); });
}

void HookRow(void* target, const std::wstring& kind, std::int32_t index, const std::wstring& function,
             const std::wstring& module_file, const std::wstring& module_path, std::uint32_t address,
             bool whitelisted) {
  const UiState& ui = Ui(target);
  OnWindowThread(ui, [&] {
    HoldListDrawing(ui, ui.pages[kPageHooks]);
    AddHookRow(ui.pages[kPageHooks], kind, index, function, module_file, module_path, address, whitelisted);
  });
}

void LastRowStatus(void* target, SinkList list, const std::wstring& text) {
  const UiState& ui = Ui(target);
  OnWindowThread(ui, [&] { SetLastRowStatus(ListOf(ui, list), text); });
}

void Append(void* target, SinkList list, const std::wstring& text) { AppendText(ListOf(Ui(target), list), text); }

void SetText(void* target, SinkList list, const std::wstring& text) {
  SetWindowTextW(ListOf(Ui(target), list), text.c_str());
}

// Read when asked: a box the user changes during a scan counts for the steps not yet reached.
bool OptionChecked(void* target, ScanOption option) {
  // The option's value is the array index, so it must be 0 to 2.
  HWND box = Ui(target).option_boxes[static_cast<std::size_t>(option)];
  return box != nullptr && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

}  // namespace

ScanSink MakeWindowSink(const UiState& ui) {
  ScanSink sink;
  // Only the address is kept, so handles stored in ui later are seen too; Ui() restores the const
  // removed here.
  sink.target = const_cast<UiState*>(&ui);
  sink.set_status = SetStatusLine;
  sink.step_bar = StepBar;
  sink.add_process_row = ProcessRow;
  sink.show_registry_entry = RegistryEntryRow;
  sink.add_file_row = FileRow;
  sink.add_hook_row = HookRow;
  sink.set_last_row_status = LastRowStatus;
  sink.append_text = Append;
  sink.set_text = SetText;
  sink.option_checked = OptionChecked;
  return sink;
}
