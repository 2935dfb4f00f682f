#pragma once
// The closing check of a removal run: every backup the run wrote, read back as undo would read it,
// and the result as the last section of the text and JSON reports.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Why a backup failed its check.
enum class BackupFault {
  kMissing,     // the file is gone
  kDamaged,     // its size or digest is not what was written, or it does not parse as its kind
  kUnreadable,  // it cannot be read whole (the run's manifest too)
};

struct BackupFailure {
  std::wstring path;
  BackupFault fault = BackupFault::kDamaged;
};

struct BackupCheckSummary {
  bool ran = false;           // a removal run checked its backups (Scan mode does not)
  std::size_t written = 0;    // distinct backup files the run's manifest lists
  std::size_t verified = 0;   // of them, those that read back as written
  std::vector<BackupFailure> failed;  // each failure, in manifest order
};

// The fault's name in the JSON report: "missing", "damaged", "unreadable".
const char* BackupFaultName(BackupFault fault);

// The report's section: "Backups: 37 written, 37 verified", then one line per failure,
// "NOT VERIFIED (damaged) : C:\...\Run_x0.reg", in the string table's texts (kTextBackupsSummary
// with {0} for written and {1} for verified).
// Empty when no check ran.
std::wstring FormatBackupCheckSection(const BackupCheckSummary& summary,
                                      const std::function<std::wstring(std::uint32_t)>& text);
