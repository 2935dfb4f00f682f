#pragma once
// The maker's web services: the version check and the report feedback.
#include <string>

struct DebugLog;

// Checks for a newer version than `version`; false only when one exists and the user chose to get
// it (the caller then ends the run). Until the web requests land nothing is asked and the answer is
// true.
bool CheckVersion(const std::wstring& version, DebugLog& log);

// Sends the report at `report_path` to the feedback service. Nothing until the web requests land.
void SendReport(const std::wstring& report_path, DebugLog& log);
