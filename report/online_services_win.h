#pragma once
// The maker's web services: the version check and the report feedback.
#include "app/app_context_win.h"

// Checks for a newer version; false only when one exists and the user chose to get it (the caller
// then ends the run). Until the web requests land nothing is asked and the answer is true.
bool CheckVersion(AppContext& context);

// Sends this run's report to the feedback service. Nothing until the web requests land.
void SendReport(WorkerParams& params);
