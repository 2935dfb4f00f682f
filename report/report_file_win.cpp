// The report's Windows side: the desktop folder listing and the file.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/debug_log.h"
#include "platform/folder_listing.h"
#include "platform/handles_win.h"
#include "platform/string_table_win.h"
#include "platform/text_file_win.h"
#include "report/report_file.h"
#include "report/scan_objects.h"

namespace {

// The names of the folder's ".txt" files in listing order.
std::vector<std::wstring> TextFileNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  if (!folder.empty()) ListFolderNames(folder, std::wstring(), L".txt", false, names);
  return names;
}

// More than this many taken names in a row is taken as a fault.
constexpr int kMaxReportAttempts = 1000;

}  // namespace

int NextReportNumber(const std::wstring& folder) { return NextReportNumberOf(TextFileNames(folder)); }

std::wstring ListReports(const std::wstring& folder) { return ListReportsOf(TextFileNames(folder)); }

void WriteReportFile(ReportFacts& facts, const ScanObjects& objects, const std::wstring& folder,
                     const TextLookup& text, DebugLog& log, ReportList* reports) {
  // Never over an existing file: a name the listing does not count (a number past two digits, a
  // report written in the same second) must not cost an earlier report; the next number is tried.
  int number = NextReportNumber(folder);
  facts.file_name = ReportFileName(number, facts.kind, facts.time, facts.french);
  std::wstring path = folder + L"\\" + facts.file_name;
  Handle file;
  // Without a desktop folder the bare name would land in the root of the current drive.
  for (int attempt = 0; !folder.empty() && attempt < kMaxReportAttempts; ++attempt) {
    file.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
    const DWORD error = GetLastError();
    if (file || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) break;
    facts.file_name = ReportFileName(++number, facts.kind, facts.time, facts.french);
    path = folder + L"\\" + facts.file_name;
  }
  if (file) {
    // Listed while the new file exists, so the last line names this report too.
    facts.report_list = ListReports(folder);
    ReportTextFn lookup = [&text](std::uint32_t id) { return LookupText(text, id); };
    if (!WriteWholeFile(file.get(), EncodeReportText(FormatReport(facts, objects, lookup)))) {
      log.Write(L"Report not written : %s (0x%x)", path.c_str(), static_cast<unsigned>(GetLastError()));
    }
  } else {
    log.Write(L"Report not created : %s (0x%x)", path.c_str(), static_cast<unsigned>(GetLastError()));
  }
  if (reports != nullptr) {
    FileRecord record;
    record.name = facts.file_name;
    record.path = path;
    reports->records.push_back(record);
  }
}

void PurgeLinks(const std::wstring& path) {
  std::vector<std::wstring> lines;
  // A report that cannot be read is left as it is rather than replaced by an empty file.
  if (path.empty() || !ReadTextLines(path, lines)) return;
  std::string bytes = EncodeReportText(PurgeReportLines(lines));
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) WriteWholeFile(file.get(), bytes);
}
