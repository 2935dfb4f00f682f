#include "report/report_file.h"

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

std::wstring PurgeReportText(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  // Lines end at each line feed; text after the last one is a last line of its own.
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return PurgeReportLines(lines);
}
