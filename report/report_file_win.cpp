// The report's Windows side: the desktop folder listing, the clock, the option boxes and the file.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_context_win.h"
#include "db/signature_lookups.h"
#include "files/file_probes_win.h"
#include "mbr/mbr_repair.h"
#include "platform/system_info_win.h"
#include "report/report_file.h"
#include "platform/string_table_win.h"

namespace {

// The names of the folder's ".txt" files in listing order.
std::vector<std::wstring> TextFileNames(const std::wstring& folder) {
  std::vector<FileRecord> records;
  if (!folder.empty()) ListFolderEntries(folder, std::wstring(), L".txt", false, records);
  std::vector<std::wstring> names;
  for (const FileRecord& record : records) names.push_back(record.name);
  return names;
}

bool WriteWholeFile(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

bool Checked(HWND box) { return box != nullptr && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

ReportFacts GatherFacts(AppContext& context, int kind, const SYSTEMTIME& now) {
  ReportFacts f;
  f.kind = kind;
  f.mode = context.mode;
  f.version = context.version;
  f.build_date = kBuildDate;
  f.x64_process = context.system.is_x64_process;
  std::uint32_t os_id = context.system.os_id;
  f.os_text = OsDescription(os_id);
  f.safe_boot = context.system.safe_boot;
  f.user_name = context.system.user_name;
  f.is_admin = context.system.is_admin;
  f.french = context.ui_language_name == L"French";
  f.time = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  f.no_driver = context.no_driver;
  f.no_kill = context.no_kill;
  f.mbr_scan = Checked(context.ui.option_boxes[0]);
  f.check_faked = Checked(context.ui.option_boxes[1]);
  f.anti_rootkit = Checked(context.ui.option_boxes[2]);
  f.driver_loaded = context.driver.loaded;
  // The kernel hook lists are not kept yet: the hooks section stays empty until they are.
  f.has_families = !context.detected_families.empty();
  if (f.has_families) {
    f.family_names = pattern_names_joined(context.signature_db, context.detected_families);
  }
  f.hosts_path = context.system.folders[kFolderSystem] + L"\\drivers\\etc\\hosts";
  return f;
}

}  // namespace

int NextReportNumber(const std::wstring& folder) { return NextReportNumberOf(TextFileNames(folder)); }

std::wstring ListReports(const std::wstring& folder) { return ListReportsOf(TextFileNames(folder)); }

void WriteReport(WorkerParams& params, int kind, const std::wstring& text_a, const std::wstring& text_b) {
  AppContext& context = *params.context;
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  ReportFacts facts = GatherFacts(context, kind, now);
  facts.text_a = text_a;
  facts.text_b = text_b;
  // A drive with nothing read adds nothing.
  if (context.mode == 1 || context.mode == 2) facts.mbr_text = FormatBootSectorReport(params.objects->mbr);
  const std::wstring folder = context.system.folders[kFolderDesktop];
  facts.file_name = ReportFileName(NextReportNumber(folder), kind, facts.time, facts.french);
  const std::wstring path = folder + L"\\" + facts.file_name;

  // Without a desktop folder the bare name would land in the root of the current drive.
  HANDLE file = folder.empty() ? INVALID_HANDLE_VALUE
                               : CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    // Listed while the new file exists, so the last line names this report too.
    facts.report_list = ListReports(folder);
    const std::uint16_t language = LanguageIdForChoice(context.language_choice);
    HINSTANCE instance = context.ui.instance;
    ReportTextFn text = [instance, language](std::uint32_t id) { return load_text(instance, id, language); };
    if (!WriteWholeFile(file, EncodeReportText(FormatReport(facts, *params.objects, text)))) {
      context.log.Write(L"Report not written : %s (0x%x)", path.c_str(), static_cast<unsigned>(GetLastError()));
    }
    CloseHandle(file);
  } else {
    context.log.Write(L"Report not created : %s (0x%x)", path.c_str(), static_cast<unsigned>(GetLastError()));
  }
  if (params.reports != nullptr) {
    FileRecord record;
    record.name = facts.file_name;
    record.path = path;
    params.reports->records.push_back(record);
  }
}

void PurgeLinks(const std::wstring& path) {
  std::vector<std::wstring> lines;
  // A report that cannot be read is left as it is rather than replaced by an empty file.
  if (path.empty() || !ReadTextLines(path, lines)) return;
  std::string bytes = EncodeReportText(PurgeReportLines(lines));
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  WriteWholeFile(file, bytes);
  CloseHandle(file);
}
