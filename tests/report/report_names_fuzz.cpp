// File names from the desktop and report texts read back are outside data: any text is read
// without a fault, a recognised number stays in 0..99, and the purge keeps the line count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/signature_db.h"
#include "platform/text.h"
#include "report/report_file.h"
#include "report/report_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring text = from_utf8(reinterpret_cast<const char*>(data), size);
  int number = ReportNumberOf(text);
  if (number < -1 || number > 99) std::abort();
  std::vector<std::wstring> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(L'/', start);
    if (end == std::wstring::npos) end = text.size();
    names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (NextReportNumberOf(names) < 1) std::abort();
  ListReportsOf(names);
  if (size >= 2) MatchPattern(text.substr(0, text.size() / 2), text.substr(text.size() / 2));
  const std::wstring purged = PurgeReportText(text);
  std::size_t lines = 0;
  for (wchar_t c : purged) lines += c == L'\n';
  std::size_t feeds = 0;
  for (wchar_t c : text) feeds += c == L'\n';
  if (lines != feeds + (text.empty() || text.back() == L'\n' ? 0 : 1)) std::abort();
  EncodeReportText(purged);
  return 0;
}
