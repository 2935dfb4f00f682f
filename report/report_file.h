#pragma once
// The text report of a mode on the desktop.
#include <string>

#include "app/app_context.h"

// Report kinds of the fix modes (Scan and Delete choose theirs in the scan sequence).
enum ReportKind : int { kReportHosts = 2, kReportProxy = 3, kReportDns = 4, kReportShortcuts = 5 };

// Writes this run's report of a kind. Writes nothing until the report writer lands.
void WriteReport(WorkerParams& params, int kind);

// The path of this run's report; empty while no report has been written.
std::wstring CurrentReportPath(const AppContext& context);

// Removes the links from the report file (the after-mode step). Nothing until the writer lands.
void PurgeReportLinks(const std::wstring& report_path);
