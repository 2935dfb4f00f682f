#pragma once
// System files patched in place: an image that lost its randomisation flag (Vista and later) or
// carries a family's byte signature is reported, and in Delete mode replaced at the next reboot by
// a clean same-named copy found under the folders the database allows.
#include <string>
#include <vector>

#include "detect/scan_context_win.h"
#include "report/file_record.h"

// Appends every entry of `folder` named `name` (as the system matches names, short names
// included; folders too) and, with `subfolders`, the same below every subfolder, depth first.
void SearchFileByName(const std::wstring& name, const std::wstring& folder, std::vector<FileRecord>& found,
                      bool subfolders);

// The same-named files under the record's replacement roots that may stand for it.
void FindReplacementCandidates(const FileRecord& record, std::vector<FileRecord>& candidates);

// Takes the first candidate that differs from the file (by digest; the raw-volume copy's for a
// faked file), reads as an image and carries no signature. The file is first kept in the
// quarantine; the copy goes to a fresh name in the temporary folder and is scheduled to replace
// the file at the next reboot only when it holds the candidate's very bytes. Sets status and
// removal_result ("REPLACED AT REBOOT (path)" and RemovedAtReboot; "RAR ERROR" or "ERROR [0x%x]"
// and RemoveFailed). True when a clean copy was taken, false when there was none.
bool ReplaceFromCleanCopy(FileRecord& record, ScanContext& scan);

// The tests and, in Delete mode, the replacement of each candidate (as SystemFileCandidates makes
// them); flagged files go to objects.particular_files and the Files tab.
void CheckSystemFileList(std::vector<FileRecord> candidates, ScanContext& scan);

// The check over the database's list; flagged files go to objects.particular_files and the Files
// tab.
void CheckSystemFiles(ScanContext& scan);
