#pragma once
// The text report of a mode on the desktop, the list of this run's reports and the link purge.
#include <string>
#include <vector>

#include "report/file_record.h"
#include "report/report_format.h"

struct DebugLog;
struct ScanObjects;
struct TextLookup;

// One record per report written in this run, in order; the last is the current report. A record's
// name is the file name, its path the full path. Records are never removed.
struct ReportList {
  std::vector<FileRecord> records;
};

// The path of the last report of the list; empty when there is none (or no list).
std::wstring CurrentReportPath(const ReportList* reports);

// The lines purged of their links ("http" -> "hxxp", lines with the maker's own sites kept), each
// followed by "\n".
std::wstring PurgeReportLines(const std::vector<std::wstring>& lines);
// The same for a whole text whose line ends may be CR LF.
std::wstring PurgeReportText(const std::wstring& text);

// Windows only from here on.

// Writes the report of the facts' kind into `folder` (the desktop) under the next free number, as a
// new file: an existing file of that name is never replaced, the number after it is taken (the
// name goes to facts.file_name, the folder's report list to facts.report_list) and appends its
// record to `reports` (also when the file could not be created, as the after-mode steps expect one
// record per mode). Failures are logged. No file at all without a folder.
void WriteReportFile(ReportFacts& facts, const ScanObjects& objects, const std::wstring& folder,
                     const TextLookup& text, DebugLog& log, ReportList* reports);

// 1 + the largest report number among the ".txt" files of the folder (1 when there is none).
int NextReportNumber(const std::wstring& folder);

// The report names of the folder's ".txt" files, for the report's last line.
std::wstring ListReports(const std::wstring& folder);

// Rewrites the report at the path without live links. A path that is empty or cannot be read is
// left alone (an unreadable report is not replaced by an empty one).
void PurgeLinks(const std::wstring& path);
