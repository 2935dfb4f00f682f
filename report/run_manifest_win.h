#pragma once
// Writing the run manifest as a removal run goes (see run_manifest.h for the format). Each line is
// appended and flushed on its own, so that whatever was written before a crash stays readable.
#include <cstdint>
#include <string>

#include "report/run_manifest.h"

struct DebugLog;

// The local time now as the run stamp of a manifest or a dump: "20261218-101500".
std::wstring RunStamp();

struct RunManifest {
  std::wstring path;  // empty: no manifest is kept, every record is a no-op
  std::uint32_t next_seq = 1;
  DebugLog* log = nullptr;
};

// Creates the run's manifest in the quarantine folder under the first free name for the current
// local time (an earlier run's file is never touched) and writes its header. 0, or the Windows
// error with `manifest.path` left empty.
std::uint32_t BeginRunManifest(RunManifest& manifest, const std::wstring& quarantine_folder, std::uint32_t mode,
                               const std::wstring& version, DebugLog* log);

// Ends the run's manifest: a manifest that lists no change is removed (the run changed nothing,
// there is nothing to undo); `manifest` keeps no path afterwards.
void EndRunManifest(RunManifest& manifest);

// The manifest of a removal run for the span of the run: begun on construction, ended when the
// scope is left, whichever way the run ends.
class RunManifestScope {
 public:
  RunManifestScope(RunManifest& manifest, const std::wstring& quarantine_folder, std::uint32_t mode,
                   const std::wstring& version, DebugLog* log)
      : manifest_(manifest) {
    BeginRunManifest(manifest_, quarantine_folder, mode, version, log);
  }
  ~RunManifestScope() { EndRunManifest(manifest_); }
  RunManifestScope(const RunManifestScope&) = delete;
  RunManifestScope& operator=(const RunManifestScope&) = delete;

 private:
  RunManifest& manifest_;
};

// Appends the change about to be made, numbered in turn; returns its seq, 0 when no manifest is
// kept (null or not begun). A failed write is logged; the change is not stopped by it.
std::uint32_t RecordChange(RunManifest* manifest, ManifestItem item);

// Appends the result of change `seq` (0 done, else the Windows error). Nothing for seq 0.
void RecordOutcome(RunManifest* manifest, std::uint32_t seq, std::uint32_t outcome);

// The size and MD5 (upper-case digits) of bytes, as an item's size and md5 fields.
void SetContentFacts(ManifestItem& item, const std::string& bytes);

// The backup's own size and MD5 in the item, from the bytes written (SetBackupFacts) or read back
// whole from item.backup (ReadBackupFacts: 0, or the Windows error with the item unchanged).
void SetBackupFacts(ManifestItem& item, const std::string& bytes);
std::uint32_t ReadBackupFacts(ManifestItem& item);
