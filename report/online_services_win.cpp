#include "report/online_services.h"

bool CheckVersion(AppContext&) { return true; }

void SendReport(WorkerParams&) {}
