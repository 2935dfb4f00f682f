#include "app/report_writer_win.h"

#include <windows.h>

#include "app/app_context_win.h"
#include "app/backup_check_win.h"
#include "app/worker_context_win.h"
#include "db/signature_lookups.h"
#include "kernel/hook_rows.h"
#include "mbr/boot_sector_report.h"
#include "platform/system_info_win.h"
#include "report/report_file.h"
#include "report/scan_objects.h"

namespace {

ReportFacts GatherFacts(WorkerParams& params, int kind, const SYSTEMTIME& now) {
  AppContext& context = *params.context;
  // The option boxes as the sink reads them: the window's boxes, or the console program's choice.
  const ScanContext scan = MakeScanContext(params);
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
  f.mbr_scan = SinkOption(scan, ScanOption::kMbrScan);
  f.check_faked = SinkOption(scan, ScanOption::kCheckFaked);
  f.anti_rootkit = SinkOption(scan, ScanOption::kAntiRootkit);
  f.driver_loaded = context.driver.loaded;
  f.true_table_refused = context.true_ssdt_refused;
  // The kernel hook lists are not kept yet: the hooks section stays empty until they are.
  f.has_families = !context.detected_families.empty();
  if (f.has_families) {
    f.family_names = pattern_names_joined(context.signature_db, context.detected_families);
  }
  return f;
}

}  // namespace

void WriteReport(WorkerParams& params, int kind, const std::wstring& text_a, const std::wstring& text_b) {
  AppContext& context = *params.context;
  // A removal run (Delete, the HOSTS, proxy and DNS fixes) ends with every backup it wrote read
  // back, the report's last section; Scan changes nothing and keeps none.
  if (context.mode >= 2) {
    BackupCheckSummary& check = params.objects->backup_check;
    check = VerifyRunBackups(context.manifest.path);
    context.log.Write(L"[Backups] %u written, %u verified", static_cast<unsigned>(check.written),
                      static_cast<unsigned>(check.verified));
    for (const BackupFailure& failure : check.failed) {
      const std::string fault = BackupFaultName(failure.fault);
      context.log.Write(L"[Backups] NOT VERIFIED (%s) : %s", std::wstring(fault.begin(), fault.end()).c_str(),
                        failure.path.c_str());
    }
  }
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  ReportFacts facts = GatherFacts(params, kind, now);
  facts.text_a = text_a;
  facts.text_b = text_b;
  // The file the HOSTS check read; before any check, the one Windows reads.
  facts.hosts_path = params.objects->hosts_path;
  if (facts.hosts_path.empty()) facts.hosts_path = context.system.folders[kFolderSystem] + L"\\drivers\\etc\\hosts";
  facts.hosts_backup = params.objects->hosts_backup_path;
  // A drive with nothing read adds nothing.
  if (context.mode == 1 || context.mode == 2) facts.mbr_text = FormatBootSectorReport(params.objects->mbr);
  if (params.kernel != nullptr) facts.hook_lines = HookReportSection(*params.kernel);
  const TextLookup text{context.ui.instance, &context.language_choice};
  WriteReportFile(facts, *params.objects, context.system.folders[kFolderDesktop], text, context.log, params.reports);
}
