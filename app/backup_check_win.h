#pragma once
// Reading a change's backup back as undo would use it: its size and digest as the manifest
// recorded them, and its content as its kind (a .reg file parsed by the program's own reader, a
// .vir descrambled to the removed file's digest, a task definition, a hive file).
#include <string>

#include "report/backup_check.h"
#include "report/run_manifest.h"

// True when the change's backup reads back as written; else false with the fault. A manifest
// written before backups' sizes and digests were kept has its backups checked by content only.
bool CheckBackup(const ManifestItem& change, BackupFault& fault);

// Checks every backup that the run's manifest at `manifest_path` lists (each file once) and
// returns the summary for the reports; a manifest that cannot be read whole is itself named as
// unreadable. An empty path (the run kept no manifest, or changed nothing) gives a summary that
// ran with nothing written.
BackupCheckSummary VerifyRunBackups(const std::wstring& manifest_path);
