/*
 * Carries out the steps that worker threads share around a scan. At the end of a mode, AfterMode
 * finishes and sends the report, restarts the blinking name and may ask for a reboot; the report
 * facts and the blinking name both read detected_families, so that list must be filled before.
 * AskEula relies on DropResourceToFile telling a new file from an existing one. The window
 * handles, the EULA answer and the blink thread's handle are shared through the context's UiState.
 */
#include "app/workers_win.h"

#include <string>
#include <utility>
#include <vector>

#include "app/app_context_win.h"
#include "app/worker_context_win.h"
#include "app/worker_text.h"
#include "db/signature_lookups.h"
#include "detect/importance.h"
#include "platform/folder_listing.h"
#include "platform/handles_win.h"
#include "platform/program_resource_win.h"
#include "platform/string_table_win.h"
#include "platform/text.h"
#include "platform/text_file_win.h"
#include "report/online_services_win.h"
#include "report/report_file.h"
#include "report/scan_objects.h"
#include "ui/rows_win.h"
#include "ui/secondary_windows_win.h"

namespace {

// The loop has no exit: the thread runs until StartBlink terminates it or the process ends. It
// keeps the context pointer all that time, so the AppContext must live as long.
DWORD WINAPI BlinkThread(LPVOID parameter) {
  AppContext& context = *static_cast<AppContext*>(parameter);
  // The handles are read on every round: a language switch recreates both controls.
  for (;;) {
    ShowWindow(context.ui.infection_label, SW_SHOW);
    ShowWindow(context.ui.infection_picture, SW_SHOW);
    Sleep(1000);
    ShowWindow(context.ui.infection_label, SW_HIDE);
    ShowWindow(context.ui.infection_picture, SW_HIDE);
    Sleep(500);
  }
}

// What goes with the report: the machine's facts and this run's findings.
FeedbackFields FeedbackFacts(AppContext& context) {
  FeedbackFields fields;
  fields.os = OsName(context.system.os_id);
  fields.bits = context.system.is_64bit ? L"64 bits" : L"32 bits";
  fields.language = context.ui_language_name;
  fields.version = context.version;
  fields.infection = pattern_names_joined(context.signature_db, context.detected_families);
  fields.important = context.importance;
  return fields;
}

}  // namespace

std::wstring UiText(const AppContext& context, std::uint32_t id) {
  return LookupText(TextLookup{context.ui.instance, &context.language_choice}, id);
}

void FinishModeReport(WorkerParams& params) {
  AppContext& context = *params.context;
  const ScanContext scan = MakeScanContext(params);
  std::wstring report = CurrentReportPath(params.reports);
  context.log.Write(L"Purge links in report : %s", report.c_str());
  // The links are purged before SendFeedback is given the same path, so the order of these two
  // steps matters.
  PurgeLinks(report);
  SinkStep(scan);
  context.log.Write(L"Fill importance");
  // FeedbackFacts copies context.importance, so it has to be filled before the report is sent.
  fill_importance(*params.objects, context.importance);
  SinkStep(scan);
  if (context.system.internet_connected) SendFeedback(context.service_url, report, FeedbackFacts(context), context.log);
  SinkStep(scan);
}

void AfterMode(WorkerParams& params) {
  AppContext& context = *params.context;
  FinishModeReport(params);
  StartBlink(params);
  if (params.objects->needs_reboot) {
    // The worker waits here for the answer, while the name keeps blinking from its own thread.
    if (MessageBoxW(nullptr, UiText(context, kTextRebootNow).c_str(), L"", MB_ICONWARNING | MB_YESNO) == IDYES) {
      ExitWindowsEx(EWX_REBOOT | EWX_FORCEIFHUNG, 0);
    }
  }
}

void LoadPreviousRuns(AppContext& context, ScanObjects& objects) {
  context.log.Write(L"Getting previous runs informations");
  std::wstring text = ReadUtf8TextFile(context.system.quarantine_folder + L"\\QuarantineReport.txt");
  for (const std::wstring& line : SplitLines(text)) {
    std::optional<std::wstring> path = PreviousRunPath(line);
    if (!path) continue;
    bool known = false;
    // The search also covers records present before this call, so loading the same log twice adds
    // nothing the second time.
    for (const FileRecord& record : objects.previous_run_files) known = known || record.path == *path;
    if (known) continue;
    context.log.Write(L"[Prev Run] %s", path->c_str());
    FileRecord record;
    record.name = file_name_of(*path);
    record.path = *path;
    objects.previous_run_files.push_back(record);
  }
}

std::uint32_t DropResourceToFile(const wchar_t* type, std::uint32_t id, const std::wstring& path) {
  std::span<const std::uint8_t> bytes = ProgramResource(type, id);
  if (bytes.empty()) return 0;
  const void* data = bytes.data();
  DWORD size = static_cast<DWORD>(bytes.size());
  bool existed = false;
  bool ok = false;
  {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    // CREATE_ALWAYS succeeds on an existing file too and tells the cases apart through the last
    // error alone. It must be read before WriteFile or another call can change it.
    existed = GetLastError() == ERROR_ALREADY_EXISTS;
    DWORD written = 0;
    ok = WriteFile(file.get(), data, size, &written, nullptr) != FALSE && written == size;
  }
  if (existed) return ERROR_ALREADY_EXISTS;
  return ok ? 1 : 0;
}

bool AskEula(AppContext& context) {
  UiState& ui = context.ui;
  std::wstring path = context.system.quarantine_folder + L"\\Eula.txt";
  context.log.Write(L"Drop Eula : %s", path.c_str());
  // The file left by an earlier run is the mark that the user accepted then.
  if (DropResourceToFile(L"BINARY", 195, path) == ERROR_ALREADY_EXISTS) return true;
  SetEulaText(ui.eula_window, ToCrLf(ReadUtf8TextFile(path)));
  // The event exists before the window shows: an answer given at once must not be lost.
  Handle event(CreateEventW(nullptr, TRUE, FALSE, kEulaEventName));
  ShowWindow(ui.eula_window, SW_SHOW);
  UpdateWindow(ui.eula_window);
  // The answer arrives from the window's side, so this must run on a thread other than the one
  // serving that window; otherwise the wait would block the very messages that end it.
  if (event) WaitForSingleObject(event.get(), INFINITE);
  const bool accepted = ui.answer == 1;
  ShowWindow(ui.eula_window, SW_HIDE);
  ui.answer = -1;
  // The event is manual-reset and named: while another handle keeps it alive it would stay
  // signalled, and a later wait would return at once.
  if (event) ResetEvent(event.get());
  // A file left behind after a refusal would count as acceptance in the next run.
  if (!accepted) DeleteFileW(path.c_str());
  return accepted;
}

void StartBlink(WorkerParams& params) {
  AppContext& context = *params.context;
  UiState& ui = context.ui;
  if (ui.blink_thread != nullptr) {
    TerminateThread(ui.blink_thread, 0);
    // The exchange clears the shared handle and the temporary owner closes the old one, so the
    // early returns below leave no stale handle behind.
    Handle ended(std::exchange(ui.blink_thread, nullptr));
  }
  // The old thread may have been stopped in its visible phase, so both controls are hidden here.
  ShowWindow(ui.infection_label, SW_HIDE);
  ShowWindow(ui.infection_picture, SW_HIDE);
  if (context.detected_families.empty()) return;
  std::wstring name = top_priority_pattern_name(context.signature_db, context.detected_families);
  if (name.empty()) return;
  // The text is set before the thread starts, so its first round already shows the new name.
  SetWindowTextW(ui.infection_label, name.c_str());
  ui.blink_thread = CreateThread(nullptr, 0, BlinkThread, &context, 0, nullptr);
}
