/*
 * Collects processes and windows, has them judged, kills or unloads what is flagged and records it
 * with its file for quarantine. CheckProcesses drives both process passes: the judge functions get
 * a ProcessCheck as opaque state with three callbacks, and a flagged entry goes through
 * kill_process and then ReportProcess. The passes share ScanObjects: the residue pass compares
 * processes with the files queued there so far, so it has to come after the checks that fill the
 * queue. Windows are matched by title, and hidden processes have a judge of their own.
 */
#include "proc/process_scan_win.h"
#include "proc/process_checks_win.h"

#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/pattern_lists.h"
#include "db/signature_lookups.h"
#include "detect/classify.h"
#include "detect/classify_win.h"
#include "detect/path_rules_win.h"
#include "platform/debug_log.h"
#include "platform/handles_win.h"
#include "platform/status_pace_win.h"
#include "proc/kill_win.h"
#include "proc/process_judge.h"
#include "proc/process_list_win.h"
#include "proc/scan_support_win.h"
#include "report/scan_objects.h"

namespace {

// Travels through the judge functions as void*, so each callback must cast it back to exactly this
// type. It borrows the scan context and lives on the caller's stack for one pass or one single
// check.
struct ProcessCheck {
  ScanContext* scan;
  ClassifyContext classify;
};

bool CheckRundll32(void* state, ProcessEntry& entry, bool residue) {
  auto* check = static_cast<ProcessCheck*>(state);
  ScanContext& scan = *check->scan;
  if (entry.command_line.empty()) return false;
  // A copy is normalised, so the entry keeps its command line as it was read.
  std::wstring command_line = entry.command_line;
  normalize_path(*scan.system, command_line);
  std::vector<FileRecord> files;
  split_command_line(command_line, files);
  bool any = false;
  // The loop goes on after a hit: a command line naming two flagged files queues both, and one hit
  // is enough for a true result.
  for (FileRecord& file : files) {
    normalize_path(*scan.system, file.path);
    file.flagged = classify_file(check->classify, file.name, file.path, entry.tag2, entry.tag, kClassifyProcessImage,
                                 -1, residue);
    if (!file.flagged) continue;
    any = true;
    FileRecord queued = QueuedFile(file.path);
    queued.flagged = true;
    scan.objects->quarantine_files.push_back(std::move(queued));
  }
  return any;
}

// A process's modules go by in hundreds a second.
bool ModuleLineDue() {
  // Static, so the pace carries over from one process to the next instead of starting anew with
  // each.
  static StatusPace pace;
  return pace.Due();
}

void CheckModules(void* state, ProcessEntry& entry, bool residue) {
  auto* check = static_cast<ProcessCheck*>(state);
  ScanContext& scan = *check->scan;
  for (const ModuleInfo& module : list_modules(entry.pid)) {
    if (ModuleLineDue()) ShowCheckStatus(scan, kTextCheckingProcesses, L"\n\t... ->\t", module.name);
    scan.log->Write(L"[Check DLLs] %s : %s", module.name.c_str(), module.path.c_str());
    // A module list also contains the process's own program, which is judged as a process and not
    // as a module.
    if (match_name_mask(module.path, entry.path)) continue;
    // Each finding is a copy of the process entry with the tags cleared, so the caller's entry
    // keeps its own tags and one process can yield several module findings.
    ProcessEntry found = entry;
    found.kind = 2;
    found.module_path = module.path;
    found.tag.clear();
    found.tag2.clear();
    if (!classify_file(check->classify, module.name, module.path, found.tag2, found.tag, kClassifyModule, -1,
                       residue)) {
      continue;
    }
    // Unloading comes before the report because the row shows its outcome. A failed unload is
    // still reported and its file still queued.
    found.status = ScanText(scan, unload_module(entry.pid, module.base) ? kTextUnloaded : kTextNotUnloaded);
    // The classification's reason stays beside the "DLL" type.
    found.tag2 = found.tag;
    found.tag = L"DLL";
    ReportProcess(scan, std::move(found), true);
  }
}

bool Classify(void* state, ProcessEntry& entry) {
  return classify_process_image(static_cast<ProcessCheck*>(state)->classify, entry);
}

void CheckProcesses(ScanContext& scan, bool residue) {
  DebugLog& log = *scan.log;
  ScanObjects& objects = *scan.objects;
  const wchar_t* scanner = residue ? L"[Check Residu]" : L"[Check Processes]";
  if (!residue) {
    // Looked up in the first pass and kept in the shared objects for judge_process. When there is
    // no such process the id is -1 as an unsigned number, which %d below prints as -1.
    objects.services_pid = find_process_id(L"services.exe");
    log.Write(L"[Check Processes] Service PID : %d", objects.services_pid);
  }
  std::vector<ProcessEntry> processes;
  // Leaving out this program's own process keeps the pass from judging and killing itself.
  list_processes(processes, true);
  ProcessCheck check = {&scan, MakeClassifyContext(scan)};
  const JudgeCalls calls = {&check, CheckRundll32, CheckModules, Classify};
  for (ProcessEntry& entry : processes) {
    // The snapshot's paths are not normalised yet; this must happen before the path is judged or
    // compared with queued files.
    normalize_path(*scan.system, entry.path);
    log.Write((std::wstring(scanner) + L" [%d][_%d] %s : %s").c_str(), entry.pid, entry.parent_pid, entry.name.c_str(),
              entry.path.c_str());
    ShowCheckStatus(scan, kTextCheckingProcesses, L"... ->\t\t", entry.name);
    // A process the first pass already listed (kept alive by -nokill) is not reported twice.
    if (residue && already_listed(objects, entry)) continue;
    // The queue grows while the loop runs: a file queued by ReportProcess for one entry is already
    // in the list when the next entry is judged.
    bool flagged = residue ? judge_residue(calls, entry, objects.quarantine_files)
                           : judge_process(calls, entry, objects.services_pid);
    if (!flagged) continue;
    log.Write((std::wstring(scanner) + L" _KILLING_ [%d] %s {%s:%s}").c_str(), entry.pid, entry.name.c_str(),
              entry.tag.c_str(), entry.tag2.c_str());
    // Fills entry.status, so it has to run before the log line and the report that show it.
    kill_process(entry.pid, scan, entry.status);
    log.Write(L"[KILL] [%d] %s -> %s", entry.pid, entry.name.c_str(), entry.status.c_str());
    ReportProcess(scan, entry, true);
  }
}

struct WindowFound {
  std::wstring title;
  DWORD pid = 0;
  std::wstring name;
  std::wstring path;
  std::wstring type_text;  // "WINDOW" when the owner process could be opened
};

// Only gathers data and always returns TRUE, so the enumeration goes on to the last window.
// Windows without a title are dropped, since the title is what gets matched.
BOOL CALLBACK CollectWindow(HWND window, LPARAM parameter) {
  auto* windows = reinterpret_cast<std::vector<WindowFound>*>(parameter);
  wchar_t title[261] = {};
  if (GetWindowTextW(window, title, 261) <= 0) return TRUE;
  WindowFound found;
  found.title = title;
  GetWindowThreadProcessId(window, &found.pid);
  // A window whose owner cannot be opened is still kept, with its process id and title but no
  // name, path or type text.
  if (Handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, found.pid)); process) {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (GetModuleBaseNameW(process.get(), nullptr, buffer, MAX_PATH) != 0) found.name = buffer;
    if (GetModuleFileNameExW(process.get(), nullptr, buffer, MAX_PATH) != 0) {
      found.path = buffer;
      wchar_t long_form[MAX_PATH + 1] = {};
      DWORD length = GetLongPathNameW(found.path.c_str(), long_form, MAX_PATH);
      // On success the length is below the buffer size; a larger one is the size that would have
      // been needed, and then the path stays in the form first read.
      if (length != 0 && length < MAX_PATH) found.path = long_form;
    }
    found.type_text = L"WINDOW";
  }
  windows->push_back(std::move(found));
  return TRUE;
}

}  // namespace

// Runs the rundll32 check on a single process outside a pass, with a context built for this call
// alone.
bool check_rundll32_process(ScanContext& scan, ProcessEntry& entry, bool residue) {
  ProcessCheck check = {&scan, MakeClassifyContext(scan)};
  return CheckRundll32(&check, entry, residue);
}

void check_process_modules(ScanContext& scan, ProcessEntry& entry, bool residue) {
  ProcessCheck check = {&scan, MakeClassifyContext(scan)};
  CheckModules(&check, entry, residue);
}

void ScanWindows(ScanContext& scan) {
  DebugLog& log = *scan.log;
  ScanObjects& objects = *scan.objects;
  std::vector<WindowFound> windows;
  // EnumWindows returns only after the last callback, so the pointer to the local list stays
  // valid, and nothing is killed while windows are still being enumerated.
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
  for (const WindowFound& window : windows) {
    log.Write(L"[Check Window] %s", window.title.c_str());
    ShowCheckStatus(scan, kTextCheckingWindows, L"\n\t... ->\t\t", window.title);
    WindowEntry entry;
    if (!lookup_window(*scan.db, window.title, entry.tag)) continue;
    entry.window_title = window.title;
    entry.name = window.name;
    entry.path = window.path;
    entry.type_text = window.type_text;
    entry.pid = window.pid;
    log.Write(L"[Check Window] _FOUND_ %s (%d)", window.title.c_str(), window.pid);
    log.Write(L"[Check Window] _KILLING_ %s (%d)", window.title.c_str(), window.pid);
    kill_process(window.pid, scan, entry.status);
    FileRecord file = QueuedFile(entry.path);
    // Both marks are read before the record is moved into the queue. Without an image path nothing
    // is queued, but the window still gets its row and its list entry.
    entry.exists = file.is_file;
    entry.is_signed = file.is_signed;
    if (!entry.path.empty()) objects.quarantine_files.push_back(std::move(file));
    SinkProcessRow(scan, entry.status, entry.type_text, entry.pid, entry.name, entry.path);
    objects.windows.push_back(std::move(entry));
  }
}

void ScanProcesses(ScanContext& scan) {
  // The first pass fills the quarantine queue that the second one compares images with.
  CheckProcesses(scan, false);
  CheckProcesses(scan, true);
}

void ScanResidueProcesses(ScanContext& scan) { CheckProcesses(scan, true); }

void ScanHiddenProcesses(ScanContext& scan) {
  std::vector<ProcessEntry> hidden;
  find_hidden_processes(hidden);
  for (ProcessEntry& entry : hidden) {
    // The status line shows the process id in place of the name.
    ShowCheckStatus(scan, kTextCheckingHidden, L"... ->\t\t", L"PID [" + std::to_wstring(entry.pid) + L"]");
    if (!judge_hidden(*scan.db, *scan.lists, *scan.system, entry)) continue;
    kill_process(entry.pid, scan, entry.status);
    scan.log->Write(L"[KILL] [%d] %s -> %s", entry.pid, entry.name.c_str(), entry.status.c_str());
    ReportProcess(scan, std::move(entry), true);
  }
}
