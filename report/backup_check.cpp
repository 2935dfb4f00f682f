/*
 * Turns the result of a backup check into report text, taking the wording from the caller's string
 * lookup and adding one line for each failure to the summary.
 */
#include "report/backup_check.h"

#include <cstdint>

#include "platform/string_ids.h"
#include "report/report_format.h"

namespace {

// Replaces the first occurrence only; a text without the token comes back unchanged.
std::wstring ReplaceToken(std::wstring text, const std::wstring& token, const std::wstring& value) {
  const std::size_t at = text.find(token);
  if (at != std::wstring::npos) text.replace(at, token.size(), value);
  return text;
}

std::uint32_t FaultTextId(BackupFault fault) {
  switch (fault) {
    case BackupFault::kMissing:
      return kTextBackupMissing;
    case BackupFault::kDamaged:
      return kTextBackupDamaged;
    case BackupFault::kUnreadable:
      return kTextBackupUnreadable;
  }
  // Reached only by a number outside the enumeration, which is reported as damaged, as in
  // BackupFaultName.
  return kTextBackupDamaged;
}

}  // namespace

const char* BackupFaultName(BackupFault fault) {
  switch (fault) {
    case BackupFault::kMissing:
      return "missing";
    case BackupFault::kDamaged:
      return "damaged";
    case BackupFault::kUnreadable:
      return "unreadable";
  }
  return "damaged";
}

std::wstring FormatBackupCheckSection(const BackupCheckSummary& summary,
                                      const std::function<std::wstring(std::uint32_t)>& text) {
  if (!summary.ran) return std::wstring();
  // The inner call fills {0} first; digits cannot form a "{1}", so the outer call finds the one
  // from the string table.
  std::wstring out = ReplaceToken(ReplaceToken(text(kTextBackupsSummary), L"{0}", std::to_wstring(summary.written)),
                                  L"{1}", std::to_wstring(summary.verified)) +
                     L"\n";
  for (const BackupFailure& failure : summary.failed) {
    out += text(kTextBackupNotVerified) + L" (" + text(FaultTextId(failure.fault)) +
           L") : " + OneLineText(failure.path) + L"\n";
  }
  return out;
}
