#include "report/online_services_win.h"

bool CheckVersion(AppContext&) { return true; }

void SendReport(WorkerParams&) {}
