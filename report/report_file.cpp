#include "report/report_file.h"

std::wstring CurrentReportPath(const ReportList* reports) {
  if (reports == nullptr || reports->records.empty()) return std::wstring();
  return reports->records.back().path;
}

std::wstring PurgeReportText(const std::wstring& text) {
  const std::vector<std::wstring> kept = KeptLinkPrefixes();
  std::wstring out;
  out.reserve(text.size());
  std::size_t start = 0;
  // Lines end at each line feed; text after the last one (if any) is a last line of its own.
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    out += PurgeLine(line, kept) + L"\n";
    start = end + 1;
  }
  return out;
}
