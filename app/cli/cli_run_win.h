#pragma once
// The runs of the console program: the pre-scan and the Scan or Delete sequence of the window
// program, with the console sink and without any window or question.
struct WorkerParams;
struct CliArgs;
struct AppContext;

// Each returns the exit code (CliExitCode). The block must have been through the global
// initialisation; the caller runs Shutdown afterwards.
// scan: writes the text report, the JSON report when asked, and keeps the findings for delete.
int RunCliScan(WorkerParams& params, const CliArgs& args);
// delete: the findings kept by the last scan, selected by --only / --except, are removed; 3 when no
// scan was kept or an id names no finding of it.
int RunCliDelete(WorkerParams& params, const CliArgs& args);
// undo: the delete run the arguments name (the newest by default) is put back from its own backups;
// each item is printed on the output stream with what became of it. 3 when no such run is found.
int RunCliUndo(AppContext& context, const CliArgs& args);
