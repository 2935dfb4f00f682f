#pragma once
// The machine-readable report of the console program; report/ox-report.schema.json describes it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ScanObjects;
struct KernelInfo;

// Raised with every change of the report's shape that a reader would notice.
inline constexpr int kJsonSchemaVersion = 2;

// The facts of the run the report opens with.
struct JsonRunFacts {
  std::wstring program;  // the executable's name
  std::wstring version;
  std::wstring build_date;
  bool x64_process = false;
  std::wstring os;
  std::wstring user;
  bool is_admin = false;
  bool safe_boot = false;
  std::wstring mode;  // "scan" or "delete"
  std::wstring time;  // local time, "YYYY-MM-DDThh:mm:ss"
  bool no_driver = false;
  bool no_kill = false;
  bool driver_loaded = false;
  std::wstring quarantine_folder;
  std::wstring report_file;  // the text report of the run; empty when none was written
};

// The family name of a reason tag ("" when the tag names no family).
using FamilyOfTag = std::function<std::wstring(const std::wstring& tag)>;

// The report as UTF-8 JSON text: the run, the detected families, processes, windows, registry
// entries (each with its finding id and backup file), files (each with its quarantine copy), hooks
// (when `kernel` is given), boot sectors that were read, and the HOSTS file. Every text is valid
// UTF-8 whatever the names hold (an unpaired surrogate becomes U+FFFD).
std::string BuildJsonReport(const JsonRunFacts& facts, const ScanObjects& objects, const KernelInfo* kernel,
                            const std::vector<std::wstring>& families, const FamilyOfTag& family_of);
