// The full-Scan benchmark, inside the prefix:
//   scan_bench seed   seeds the machine (once per prefix)
//   scan_bench run    a warm-up walk, the real program's Scans, the reference walk; prints the table
//   scan_bench scans N   N Scans only, each with its time per status (for a closer look at a change)
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/app/bench/scan_bench.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/app_session_win.h"

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now;
}

int Seed() {
  SeedCounts counts;
  std::string why;
  LARGE_INTEGER start = Now();
  if (!SeedMachine(counts, why)) {
    std::printf("seed: %s\n", why.c_str());
    return 1;
  }
  std::printf("seeded in %.1f s: %u class ids, %u services, %u Run values, %u startup items, %u tasks, "
              "%u files (%.0f MB)\n",
              Seconds(start, Now()), counts.class_ids, counts.services, counts.run_values, counts.startup_items,
              counts.tasks, counts.files, static_cast<double>(counts.file_bytes) / (1 << 20));
  return 0;
}

// One debug-log line: its stamp in milliseconds since the program's start, and its text.
struct LogLine {
  std::uint32_t ms = 0;
  std::wstring text;
};

bool ParseLine(const std::wstring& line, LogLine& out) {
  unsigned minutes = 0, seconds = 0, millis = 0;
  if (line.size() < 14 || std::swscanf(line.c_str(), L"[%u:%u:%u]", &minutes, &seconds, &millis) != 3) return false;
  std::size_t tab = line.find(L'\t');
  out.ms = (minutes * 60 + seconds) * 1000 + millis;
  out.text = tab == std::wstring::npos ? L"" : line.substr(tab + 1);
  return true;
}

struct StepTime {
  std::wstring name;
  std::uint32_t ms = 0;
};

// The sections of the last Scan in the log: each ends with "[Step]" and is named by the status
// shown last before it.
struct ScanLog {
  std::vector<StepTime> steps;
  std::uint32_t total_ms = 0;
  unsigned entries = 0;
  unsigned files = 0;
  unsigned looked_up = 0;
};

ScanLog ReadScanLog() {
  ScanLog result;
  std::vector<LogLine> lines;
  for (const std::wstring& raw : ReadUtf8Lines(DebugLogPath())) {
    LogLine line;
    if (ParseLine(raw, line)) lines.push_back(line);
  }
  std::size_t start = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text.find(L"********* Scan Mode *********") != std::wstring::npos) start = i;
  }
  if (start == lines.size()) return result;
  std::uint32_t section_start = lines[start].ms;
  std::wstring name = L"(start)";
  for (std::size_t i = start + 1; i < lines.size(); ++i) {
    const std::wstring& text = lines[i].text;
    if (text.rfind(L"[Status] ", 0) == 0) {
      name = text.substr(9);
    } else if (text == L"[Step]") {
      result.steps.push_back({name, lines[i].ms - section_start});
      section_start = lines[i].ms;
      name = L"(no status of its own)";
    } else if (std::swscanf(text.c_str(), L"[Scan] Judged %u entries and %u files; %u", &result.entries, &result.files,
                           &result.looked_up) >= 2) {
    }
    result.total_ms = lines[i].ms - lines[start].ms;
  }
  return result;
}

void PrintWalk(const char* label, const WalkCounts& walk, double seconds) {
  std::printf("%-26s %8.2f s   %u entries (%u keys, %u values), %u files (%.0f MB) read once\n", label, seconds,
              walk.entries, walk.keys, walk.values, walk.files, static_cast<double>(walk.bytes) / (1 << 20));
}

// One Scan of the real program from its start to its close.
struct ScanRun {
  bool ok = false;
  std::string why;
  double prescan_seconds = 0;
  double scan_seconds = 0;  // from the click to the buttons coming back
  double peak_mb = 0;
  int rows = 0;
  std::vector<StepTime> sections;  // statuses as shown, debug log off
};

BOOL CALLBACK FindPreScanStatus(HWND child, LPARAM found) {
  wchar_t text[256] = {};
  GetWindowTextW(child, text, 256);
  if (std::wcsstr(text, L"Pre-scan finished") == nullptr) return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

// The main window's status line: the child that says the pre-scan is over (the prefix speaks
// English), or null.
HWND StatusLineOf(HWND window) {
  HWND found = nullptr;
  EnumChildWindows(window, FindPreScanStatus, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring Trimmed(const wchar_t* text) {
  std::wstring out = text;
  std::size_t first = out.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return L"";
  out = out.substr(first);
  if (out.size() > 3 && out.compare(out.size() - 3, 3, L"...") == 0) out.resize(out.size() - 3);
  return out;
}

// Presses Scan and watches the status line until the buttons come back: how long each status was
// shown, measured from outside, so that the debug log can stay off.
bool ScanWatchingStatus(RunningApp& app, HWND window, std::vector<StepTime>& sections, std::string& why) {
  HWND status = StatusLineOf(window);
  Press(window, kScanButtonId);
  if (!WaitUntil([&] { return !ButtonEnabled(window, kScanButtonId); }, 60000, 1)) {
    why = "the mode does not start";
    return false;
  }
  LARGE_INTEGER since = Now();
  std::wstring shown;
  unsigned polls = 0;
  for (;;) {
    if (WaitForSingleObject(app.process.hProcess, 0) == WAIT_OBJECT_0) {
      why = "the program ended during the Scan";
      return false;
    }
    // Window questions cost the scanned program too (they share its server): the status every 2 ms,
    // the rest every 50 ms; the buttons at every poll once the last status is shown, so that the
    // end is seen when it comes and not up to 50 ms later.
    bool slow_poll = ++polls % 25 == 0;
    bool last_status = shown.find(L"Scan finished") != std::wstring::npos;
    if (slow_poll) {
      HWND box = WaitForWindow(app.process.dwProcessId, L"#32770", nullptr, 0);
      if (box != nullptr) PostMessageW(box, WM_COMMAND, IDNO, 0);
    }
    wchar_t text[512] = {};
    if (status != nullptr) GetWindowTextW(status, text, 512);
    std::wstring now = Trimmed(text);
    bool done = (slow_poll || last_status) && ButtonEnabled(window, kScanButtonId) &&
                ButtonEnabled(window, kDeleteButtonId);
    if (now != shown || done) {
      LARGE_INTEGER at = Now();
      if (!shown.empty() || Seconds(since, at) > 0.0005) {
        sections.push_back({shown.empty() ? L"(before the first status)" : shown,
                            static_cast<std::uint32_t>(Seconds(since, at) * 1000.0 + 0.5)});
      }
      since = at;
      shown = now;
    }
    if (done) return true;
    Sleep(2);
  }
}

// With the debug log, the pre-scan's last log line says when a mode may start. Without it (as a
// user runs the program), its status line says so (the prefix speaks English).
HWND StartQuiet(RunningApp& app, const std::wstring& temp, std::string& why) {
  app = StartApp({AppPath(kProgramFile), L"", temp, {}});
  HWND window = app.started ? WaitForWindow(app.process.dwProcessId, kMainWindowClass, nullptr, 60000) : nullptr;
  if (window == nullptr) {
    why = "no main window";
    return nullptr;
  }
  bool over = WaitUntil([&] { return StatusLineOf(window) != nullptr && ButtonEnabled(window, kAntiRootkitBoxId); }, 1800000, 5);
  if (!over) why = "the pre-scan never ends";
  return over ? window : nullptr;
}

ScanRun ScanOnce(bool debug_log) {
  ScanRun run;
  std::wstring temp = FreshFolder(debug_log ? L"scan-bench-log" : L"scan-bench");
  RunningApp app;
  LARGE_INTEGER launched = Now();
  HWND window = debug_log ? StartAfterPreScan(app, L"", temp, run.why, 1800000) : StartQuiet(app, temp, run.why);
  run.prescan_seconds = Seconds(launched, Now());
  if (window != nullptr) {
    LARGE_INTEGER start = Now();
    run.ok = debug_log ? RunMode(app, window, kScanButtonId, run.why, 1800000)
                       : ScanWatchingStatus(app, window, run.sections, run.why);
    run.scan_seconds = Seconds(start, Now());
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(app.process.hProcess, &memory, sizeof(memory))) {
      run.peak_mb = static_cast<double>(memory.PeakWorkingSetSize) / (1 << 20);
    }
    HWND registry = RegistryList(window);
    if (registry != nullptr) {
      RemoteList list(app.process.hProcess, registry);
      run.rows = list.Rows();
    }
    CloseMainWindow(window);
    WaitForExit(app, 20000);
  }
  StopApp(app);
  return run;
}

// OX_BENCH_SCANS quiet Scans (3 unless set, at most 15).
unsigned QuietScans() {
  const char* text = std::getenv("OX_BENCH_SCANS");
  unsigned count = text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 3;
  return count == 0 ? 1 : std::min(count, 15u);
}

// The licence was accepted on this machine before: the mark of that is its file.
void MarkLicenceAccepted() {
  std::wstring quarantine = DesktopFolder() + L"\\OX_Quarantine";
  CreateDirectoryW(quarantine.c_str(), nullptr);
  HANDLE eula = CreateFileW((quarantine + L"\\Eula.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (eula != INVALID_HANDLE_VALUE) CloseHandle(eula);
}

int Run() {
  ReferenceWalk();  // warm-up: the walk and the Scans then start from the same file cache
  MarkLicenceAccepted();

  // As a user runs it: no debug log (each of its lines opens and closes the file). Several times,
  // each in a program of its own: one Scan's time varies by a fifth from run to run on a shared
  // machine, so the figure is the median run.
  std::vector<ScanRun> quiet_runs;
  for (unsigned i = 0; i < QuietScans(); ++i) {
    ScanRun quiet = ScanOnce(false);
    if (!quiet.ok) {
      std::printf("the Scan: %s\n", quiet.why.c_str());
      return 1;
    }
    quiet_runs.push_back(quiet);
  }
  std::vector<ScanRun> by_time = quiet_runs;
  std::sort(by_time.begin(), by_time.end(),
            [](const ScanRun& a, const ScanRun& b) { return a.scan_seconds < b.scan_seconds; });
  const ScanRun& quiet = by_time[by_time.size() / 2];
  // Again with the debug log, for what was judged and the time per step.
  ScanRun logged = ScanOnce(true);
  if (!logged.ok) {
    std::printf("the Scan with the debug log: %s\n", logged.why.c_str());
    return 1;
  }
  ScanLog log = ReadScanLog();

  LARGE_INTEGER walk_start = Now();
  WalkCounts walk = ReferenceWalk();
  double walk_seconds = Seconds(walk_start, Now());

  unsigned objects = log.entries + log.looked_up;
  std::printf("\nFull Scan of the seeded machine (real 64-bit program under Wine)\n");
  std::printf("%-26s %8.2f s   click to buttons back, debug log off (as users run it), median run\n", "Scan",
              quiet.scan_seconds);
  std::printf("%-26s %8.2f s   start to the end of the pre-scan\n", "start and pre-scan", quiet.prescan_seconds);
  std::printf("%-26s %8u   entries examined: %u judged by the chain, %u decided by name lists (class ids ...)\n",
              "objects examined", objects, log.entries, log.looked_up);
  std::printf("%-26s %8u   passes of a file through the chain\n", "files judged", log.files);
  std::printf("%-26s %8.0f   objects/s (goal >= 5000), the median of %zu Scans\n", "rate",
              quiet.scan_seconds > 0 ? objects / quiet.scan_seconds : 0.0, quiet_runs.size());
  std::printf("%-26s ", "each Scan");
  for (const ScanRun& run : quiet_runs) {
    std::printf(" %.2f s (%.0f/s)", run.scan_seconds, run.scan_seconds > 0 ? objects / run.scan_seconds : 0.0);
  }
  std::printf("\n");
  std::printf("%-26s %8d\n", "rows shown", quiet.rows);
  std::printf("%-26s %8.1f MB\n", "peak working set", quiet.peak_mb);
  PrintWalk("reference walk", walk, walk_seconds);
  std::printf("%-26s %8.2f   (Scan / reference walk)\n", "ratio", walk_seconds > 0 ? quiet.scan_seconds / walk_seconds : 0.0);
  std::printf("%-26s %8.2f s   the same Scan with the debug log on (%.0f objects/s; rows %d)\n", "Scan, debug log on",
              logged.scan_seconds, logged.scan_seconds > 0 ? objects / logged.scan_seconds : 0.0, logged.rows);
  std::printf("\nPer status shown in the median run, debug log off (watched from outside; a status covers the steps\n"
              "until the next):\n");
  for (const StepTime& section : quiet.sections) {
    std::printf("  %8.3f s  %s\n", section.ms / 1000.0, to_utf8(section.name).c_str());
  }
  std::printf("\nPer step, from the debug log of the second Scan (its lines cost time too):\n");
  for (const StepTime& step : log.steps) {
    std::printf("  %8.3f s  %s\n", step.ms / 1000.0, to_utf8(step.name).c_str());
  }
  return 0;
}

int Scans(unsigned count) {
  MarkLicenceAccepted();
  for (unsigned i = 0; i < count; ++i) {
    ScanRun quiet = ScanOnce(false);
    if (!quiet.ok) {
      std::printf("the Scan: %s\n", quiet.why.c_str());
      return 1;
    }
    std::printf("Scan %.3f s (start and pre-scan %.2f s)\n", quiet.scan_seconds, quiet.prescan_seconds);
    for (const StepTime& section : quiet.sections) {
      std::printf("  %8.3f s  %s\n", section.ms / 1000.0, to_utf8(section.name).c_str());
    }
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"seed") return Seed();
  if (command == L"run") return Run();
  if (command == L"scans") return Scans(argc > 2 ? std::wcstoul(argv[2], nullptr, 10) : 1);
  std::printf("usage: scan_bench seed|run\n");
  return 2;
}
