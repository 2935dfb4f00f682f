/*
 * Looks up the path of the report written last and makes copies of report text without live links,
 * fetching the kept prefixes once per text, not per line.
 */
#include "report/report_file.h"

#include "platform/folder_listing.h"
#include "platform/text.h"

std::wstring CurrentReportPath(const ReportList* reports) {
  if (reports == nullptr || reports->records.empty()) return std::wstring();
  return reports->records.back().path;
}

std::wstring PurgeReportLines(const std::vector<std::wstring>& lines) {
  const std::vector<std::wstring> kept = KeptLinkPrefixes();
  std::wstring out;
  for (const std::wstring& line : lines) out += PurgeLine(line, kept) + L"\n";
  return out;
}

std::wstring PurgeReportText(const std::wstring& text) { return PurgeReportLines(SplitLines(text)); }
