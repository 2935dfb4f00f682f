#pragma once
// The process-wide objects of a run, built by a static initialiser on the thread that becomes the
// program's main thread, before its entry point runs: the window program and the console program
// hold one each.
#include "app/app_context_win.h"
#include "db/pattern_lists.h"
#include "kernel/kernel_info.h"
#include "report/report_file.h"
#include "report/scan_objects.h"

struct ProcessObjects {
  AppContext context;
  ScanObjects objects;
  PatternLists patterns;  // with the path macros of the running system
  ReportList reports;
  KernelInfo kernel;  // the true table and the hooks, filled by the pre-scan and the scans
  ProcessObjects() { ConstructAppContext(context); }
};
