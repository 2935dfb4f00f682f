#include "report/online_services_win.h"

bool CheckVersion(const std::wstring&, DebugLog&) { return true; }

void SendReport(const std::wstring&, DebugLog&) {}
