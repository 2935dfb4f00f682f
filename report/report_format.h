#pragma once
// The report's text: its file name and number, the header, the line of every record and the order
// of the sections. Pure text work; report_file_win.cpp gathers the facts and writes the file.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/scan_objects.h"

// Report kinds, the number a mode passes to the writer.
enum ReportKind : int {
  kReportScan = 0,
  kReportDelete = 1,
  kReportHosts = 2,
  kReportProxy = 3,
  kReportDns = 4,
  kReportShortcuts = 5,
};

// A string-table text by id, in the run's language.
using ReportTextFn = std::function<std::wstring(std::uint32_t)>;

struct ReportStamp {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Everything the report prints that is not in the store.
struct ReportFacts {
  int kind = kReportScan;
  std::uint32_t mode = 0;  // AppContext::mode
  std::wstring version;
  std::wstring build_date;
  bool x64_process = false;
  std::wstring os_text;
  std::int32_t safe_boot = 0;  // 0 normal, 1 safe mode, 2 safe mode with network
  std::wstring user_name;
  bool is_admin = false;
  bool french = false;  // day before month in the name and the date line
  ReportStamp time;
  bool no_driver = false;
  bool no_kill = false;
  bool anti_rootkit = false;  // the three option boxes as the mode left them
  bool check_faked = false;
  bool mbr_scan = false;
  bool driver_loaded = false;
  bool true_table_refused = false;  // the driver did not take the true service table it was sent
  std::wstring hook_lines;  // the hooks section, one line per hook that is not white-listed
  bool has_families = false;
  std::wstring family_names;  // "Name1|Name2"
  std::wstring hosts_path;
  std::wstring hosts_backup;  // where the HOSTS fix saved the file it replaced; empty: no copy
  std::wstring text_a;  // the HOSTS text (the HOSTS fix's new file; empty in the other modes)
  std::wstring text_b;
  std::wstring mbr_text;  // the drive blocks of the boot-sector check; empty when nothing was read
  std::wstring file_name;
  std::wstring report_list;  // ListReports of the desktop folder
};

// The status of a change that failed: "ERROR [0x5]".
std::wstring ErrorStatusText(std::uint32_t code);

// The text as one line of a log or report: every control character (line feed and carriage
// return among them), DEL and the Unicode line and paragraph separators become "<" + their hex
// code + ">" ("a\r\nb" -> "a<0D><0A>b"). A path with a line break (a quoted command line keeps
// one) cannot then start a line of its own, and "<" never appears in a real file name, so an
// escaped path never names a real file.
std::wstring OneLineText(std::wstring_view text);

// Character-class match used for report names: "$" ends with success at once, "^" an upper-case
// letter, "!" a lower-case letter, "%" an upper-case letter or a digit, "#" a digit, "*" anything;
// other pattern characters equal the text's ignoring case. Without "$" both must have the same
// length: MatchPattern("OXreport[7]_S_x.txt", "OXreport[#]$") is true, ("ab", "a") is false.
bool MatchPattern(std::wstring_view text, std::wstring_view pattern);

// The number of a report file name ("OXreport[12]_D_....txt" -> 12); -1 when the name is not a
// report name. Only one or two digits are read.
int ReportNumberOf(std::wstring_view name);

// 1 + the largest report number among the names (1 when there is none).
int NextReportNumberOf(const std::vector<std::wstring>& names);

// The report names among the names, in their order, separated by " ; ", with a line break before
// every sixth, eleventh, ... name.
std::wstring ListReportsOf(const std::vector<std::wstring>& names);

// "S", "D", "H", "PR", "DN", "SC" for the kinds 0 to 5; empty for any other.
std::wstring ReportKindLetters(int kind);

// "OXreport[1]_S_12022013_140307.txt" (French: day, month, year) or "..._02122013_140307.txt".
std::wstring ReportFileName(int number, int kind, const ReportStamp& time, bool french);

// " [x]" when the file is missing, else " [7]" when signed, else " [-]".
std::wstring SpacedMark(bool exists, bool is_signed);
// One blank and the mark of each file of a registry entry ("[x][7]"); empty without files.
std::wstring RegistryFileMarks(const RegistryEntry& entry);

std::wstring WindowLine(const WindowEntry& entry);
std::wstring ProcessLine(const ProcessEntry& entry);
std::wstring RegistryLine(const RegistryEntry& entry);
std::wstring ParticularFileLine(const FileRecord& record);

// The four hook lines of the kernel scans.
std::wstring SsdtHookLine(std::int32_t index, const std::wstring& function, std::uint32_t true_address,
                          const std::wstring& module, std::uint32_t address);
std::wstring ShadowHookLine(std::int32_t index, const std::wstring& function, const std::wstring& module,
                            std::uint32_t address);
std::wstring InlineHookLine(const std::wstring& function, const std::wstring& module, std::uint32_t target);
std::wstring IrpHookLine(const std::wstring& irp_function, const std::wstring& port_module,
                         const std::wstring& hook_type, const std::wstring& handler_module,
                         std::uint32_t handler_address);

// The whole report, with "\n" line ends (the file writer turns them into CR LF).
std::wstring FormatReport(const ReportFacts& facts, const ScanObjects& objects, const ReportTextFn& text);

// The report file's bytes: a UTF-8 byte-order mark, then the text in UTF-8 with every "\n" as
// CR LF.
std::string EncodeReportText(const std::wstring& text);

// The link purge of one line: every "http" becomes "hxxp", unless the line holds one of the kept
// prefixes, in which case the line stays as it is.
std::wstring PurgeLine(const std::wstring& line, const std::vector<std::wstring>& kept_prefixes);
// The maker's own sites, whose links stay live in a report.
std::vector<std::wstring> KeptLinkPrefixes();
