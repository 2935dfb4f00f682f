// The full-Scan benchmark, inside the prefix:
//   scan_bench seed   seeds the machine (once per prefix)
//   scan_bench run    a warm-up walk, the real program's Scan, the reference walk; prints the table
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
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
    } else if (std::swscanf(text.c_str(), L"[Scan] Judged %u entries and %u files", &result.entries, &result.files) == 2) {
    }
    result.total_ms = lines[i].ms - lines[start].ms;
  }
  return result;
}

void PrintWalk(const char* label, const WalkCounts& walk, double seconds) {
  std::printf("%-26s %8.2f s   %u entries (%u keys, %u values), %u files (%.0f MB) read once\n", label, seconds,
              walk.entries, walk.keys, walk.values, walk.files, static_cast<double>(walk.bytes) / (1 << 20));
}

int Run() {
  ReferenceWalk();  // warm-up: both the walk and the Scan then start from the same file cache
  std::wstring temp = FreshFolder(L"scan-bench");
  // The licence was accepted on this machine before: the mark of that is its file.
  std::wstring quarantine = DesktopFolder() + L"\\OX_Quarantine";
  CreateDirectoryW(quarantine.c_str(), nullptr);
  HANDLE eula = CreateFileW((quarantine + L"\\Eula.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (eula != INVALID_HANDLE_VALUE) CloseHandle(eula);
  RunningApp app;
  std::string why;
  LARGE_INTEGER launched = Now();
  HWND window = StartAfterPreScan(app, L"", temp, why, 1800000);
  double prescan_seconds = Seconds(launched, Now());
  if (window == nullptr) {
    std::printf("the program: %s\n", why.c_str());
    StopApp(app);
    return 1;
  }
  LARGE_INTEGER start = Now();
  bool ok = RunMode(app, window, kScanButtonId, why, 1800000);
  double scan_seconds = Seconds(start, Now());
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof(memory);
  bool have_memory = GetProcessMemoryInfo(app.process.hProcess, &memory, sizeof(memory)) != FALSE;
  HWND registry = RegistryList(window);
  int rows = 0;
  if (registry != nullptr) {
    RemoteList list(app.process.hProcess, registry);
    rows = list.Rows();
  }
  CloseMainWindow(window);
  WaitForExit(app, 20000);
  StopApp(app);
  if (!ok) {
    std::printf("the Scan: %s\n", why.c_str());
    return 1;
  }
  ScanLog log = ReadScanLog();

  LARGE_INTEGER walk_start = Now();
  WalkCounts walk = ReferenceWalk();
  double walk_seconds = Seconds(walk_start, Now());

  unsigned objects = log.entries;
  std::printf("\nFull Scan of the seeded machine (real program, Wine)\n");
  std::printf("%-26s %8.2f s   (%.2f s in the program's log from the mode's start to its last line)\n",
              "Scan, click to buttons", scan_seconds, log.total_ms / 1000.0);
  std::printf("%-26s %8.2f s   (start to the end of the pre-scan; processes only)\n", "start and pre-scan",
              prescan_seconds);
  std::printf("%-26s %8u   entries judged (values, services, tasks, startup items, ...)\n", "objects examined", objects);
  std::printf("%-26s %8u   passes of a file through the chain\n", "files judged", log.files);
  std::printf("%-26s %8.0f   objects/s (goal >= 5000)\n", "rate", scan_seconds > 0 ? objects / scan_seconds : 0.0);
  std::printf("%-26s %8d\n", "rows shown", rows);
  if (have_memory) {
    std::printf("%-26s %8.1f MB\n", "peak working set", static_cast<double>(memory.PeakWorkingSetSize) / (1 << 20));
  }
  PrintWalk("reference walk", walk, walk_seconds);
  std::printf("%-26s %8.2f   (Scan time / reference walk time)\n", "ratio", walk_seconds > 0 ? scan_seconds / walk_seconds : 0.0);
  std::printf("\nPer step (from the program's debug log):\n");
  for (const StepTime& step : log.steps) {
    std::printf("  %8.3f s  %s\n", step.ms / 1000.0, to_utf8(step.name).c_str());
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"seed") return Seed();
  if (command == L"run") return Run();
  std::printf("usage: scan_bench seed|run\n");
  return 2;
}
