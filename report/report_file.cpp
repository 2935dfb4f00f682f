#include "report/report_file.h"

void WriteReport(WorkerParams&, int) {}

std::wstring CurrentReportPath(const AppContext&) { return std::wstring(); }

void PurgeReportLinks(const std::wstring&) {}
