/*
 * Builds a worker's ScanContext out of its WorkerParams and the AppContext behind them. Several
 * members are addresses inside that AppContext, so it has to outlive the scan context made from
 * it. The particular-file calls come from one table that every scan context made here shares.
 */
#include "app/worker_context_win.h"

#include "app/app_context_win.h"
#include "files/particular_files_win.h"
#include "mbr/volume_copy_win.h"
#include "proc/kill_win.h"
#include "ui/window_sink_win.h"

namespace {

bool CloseShell() { return close_process_by_name(L"explorer.exe"); }

// The particular-file check ends the shell before its removals and starts it again afterwards;
// the faked-driver check reads drivers from the raw volume.
const ParticularFileCalls& ProgramParticularFileCalls() {
  // A function-local static is initialised once even when several threads arrive together, and its
  // address stays valid afterwards, so MakeScanContext can hand out a pointer to it.
  static const ParticularFileCalls calls = [] {
    // Starting from the system's table keeps its version of every call not replaced below.
    ParticularFileCalls program = SystemParticularFileCalls();
    program.close_shell = &CloseShell;
    program.start_shell = &start_program;
    program.copy_from_volume = &CopyFileFromVolume;
    return program;
  }();
  return calls;
}

}  // namespace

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
  scan.particular_calls = &ProgramParticularFileCalls();
  scan.sector_roads = context.sector_roads;
  scan.manifest = &context.manifest;
  scan.sink = params.sink != nullptr ? *params.sink : MakeWindowSink(context.ui);
  return scan;
}
