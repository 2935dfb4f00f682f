#pragma once
// The report of a mode: the facts of this run gathered from the application's state and the
// window's option boxes, then written by the report layer.
#include <string>

struct WorkerParams;

// Writes the report of a kind into the desktop folder and appends its record to params.reports
// (also when the file could not be created, as the after-mode steps expect one record per mode).
// text_a and text_b are the HOSTS texts of the HOSTS section: the HOSTS fix passes the new file's
// text as text_a; the other modes pass nothing.
void WriteReport(WorkerParams& params, int kind, const std::wstring& text_a = std::wstring(),
                 const std::wstring& text_b = std::wstring());
