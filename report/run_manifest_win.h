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
  std::wstring path;  // empty: no manifest is kept, every record is a no-op (unless `error` is set)
  std::uint32_t next_seq = 1;
  DebugLog* log = nullptr;
  // The manifest could not be begun, or a line of it could not be written: from then on every
  // change is refused, since an undo would not know of it.
  std::uint32_t error = 0;
};

// Creates the run's manifest in the quarantine folder under the first free name for the current
// local time (an earlier run's file is never touched), owned by the Administrators group, and writes
// its header. 0, or the Windows error, then also in `manifest.error`, with `manifest.path` left
// empty.
std::uint32_t BeginRunManifest(RunManifest& manifest, const std::wstring& quarantine_folder, std::uint32_t mode,
                               const std::wstring& version, DebugLog* log);

// Ends the run's manifest: a manifest that lists no change is removed (the run changed nothing,
// there is nothing to undo); `manifest` keeps no path afterwards.
void EndRunManifest(RunManifest& manifest);

// The manifest of a removal run for the span of the run: begun on construction, ended when the
// scope is left, whichever way the run ends. When it cannot be begun, the run's every change is
// refused (RecordChange) and error() says why.
class RunManifestScope {
 public:
  RunManifestScope(RunManifest& manifest, const std::wstring& quarantine_folder, std::uint32_t mode,
                   const std::wstring& version, DebugLog* log)
      : manifest_(manifest), error_(BeginRunManifest(manifest_, quarantine_folder, mode, version, log)) {}
  ~RunManifestScope() { EndRunManifest(manifest_); }
  RunManifestScope(const RunManifestScope&) = delete;
  RunManifestScope& operator=(const RunManifestScope&) = delete;
  std::uint32_t error() const { return error_; }

 private:
  RunManifest& manifest_;
  std::uint32_t error_;
};

// Appends the change about to be made, numbered in turn, flushed. 0 when the line is on disk, with
// its number in `seq`, or when no manifest is kept (null, or outside a removal run: `seq` 0);
// else the Windows error of this write, or the one that stopped the manifest earlier, and the
// change must not be made: nothing could undo it.
std::uint32_t RecordChange(RunManifest* manifest, ManifestItem item, std::uint32_t& seq);

// Appends the result of change `seq` (0 done, else the Windows error), with its state when the
// change was made in part or is left to the next start. Nothing for seq 0.
void RecordOutcome(RunManifest* manifest, std::uint32_t seq, std::uint32_t outcome,
                   ManifestOutcomeState state = ManifestOutcomeState::kComplete);

// Appends what change `seq` left behind (FormatManifestAfter). Nothing for seq 0.
void RecordAfter(RunManifest* manifest, std::uint32_t seq, std::uint64_t size, const std::wstring& digest);

// The size and MD5 (upper-case digits) of bytes, as an item's size and md5 fields.
void SetContentFacts(ManifestItem& item, const std::string& bytes);

// The backup's own size and MD5 in the item, from the bytes written (SetBackupFacts) or read back
// whole from item.backup (ReadBackupFacts: 0, or the Windows error with the item unchanged).
void SetBackupFacts(ManifestItem& item, const std::string& bytes);
std::uint32_t ReadBackupFacts(ManifestItem& item);
