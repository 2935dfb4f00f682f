#pragma once
// Undoing a removal run: every change its manifest lists is put back from the run's own backups,
// newest first. Nothing is lost on the way: an item that cannot be restored leaves what is there,
// and what a forced restore replaces is first kept in the quarantine folder ("Undo_..." files).
#include <string>

#include "app/undo.h"

struct DebugLog;
struct TaskCalls;
struct HiveRegistryCalls;

// The calls the undo reaches the task scheduler and the hive restore through; null: the system's.
struct UndoCalls {
  const TaskCalls* tasks = nullptr;
  const HiveRegistryCalls* hive = nullptr;
  // The owner of a manifest as a SID string (FileOwnerSid); null: the file's own. Wine keeps no
  // owner of files, so its tests name the owner a planted file would have.
  std::uint32_t (*read_owner)(const std::wstring& path, std::wstring& sid) = nullptr;
};

// Undoes the run `run` names (its manifest's file name, with or without ".jsonl"; empty: the
// newest run) from the manifests in `quarantine_folder`. Without `force`, a file, value, key or task
// that exists again, and a file or value changed since the run, is left as it is; with it, it is
// replaced (a file's present content kept first). Logs each item to `log`; prints nothing.
UndoResult UndoDeleteRun(const std::wstring& quarantine_folder, const std::wstring& run, bool force, DebugLog& log);
UndoResult UndoDeleteRun(const std::wstring& quarantine_folder, const std::wstring& run, bool force, DebugLog& log,
                         const UndoCalls& calls);
