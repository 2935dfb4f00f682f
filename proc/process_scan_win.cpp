#include "proc/process_scan.h"

void ScanWindows(WorkerParams&) {}
void ScanProcesses(WorkerParams&) {}
void ScanHiddenProcesses(WorkerParams&) {}
void ScanServices(WorkerParams&) {}
void ScanResidueProcesses(WorkerParams&) {}
