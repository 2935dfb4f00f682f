#include "app/worker_context_win.h"

#include "app/app_context_win.h"
#include "ui/window_sink_win.h"

ScanContext MakeScanContext(WorkerParams& params) {
  AppContext& context = *params.context;
  ScanContext scan;
  scan.db = &context.signature_db;
  scan.lists = params.patterns;
  scan.objects = params.objects;
  scan.system = &context.system;
  scan.external_system = context.external_system;
  scan.log = &context.log;
  scan.text = TextLookup{context.ui.instance, &context.language_choice};
  scan.owner = &context.owner_sid;
  scan.delete_mode = context.delete_mode;
  scan.mode = context.mode;
  scan.no_kill = context.no_kill;
  scan.driver = &context.driver;
  scan.kernel = params.kernel;
  scan.sink = MakeWindowSink(context.ui);
  return scan;
}
