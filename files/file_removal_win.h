#pragma once
// Removal of files and folders. A file is removed only once a checked, scrambled copy of it is in
// the quarantine folder; a file that cannot be deleted now is scheduled for deletion at reboot.
#include <windows.h>

#include <string>
#include <vector>

#include "report/file_record.h"

struct DebugLog;
struct RunManifest;

inline constexpr const wchar_t* kParentRemovedTag = L"Del.Parent";

// Removes the file at record.path. Sets kind "FILE" (is_folder 0, kind code 0), the tags to `tag`
// alone and removal_result: Removed, RemovedAtReboot (deletion scheduled), or RemoveFailed with
// status "ERROR [0x5]" (last_error 5) and the file left in place. A file without a good quarantine copy is never
// deleted: it ends RemoveFailed with the copy's error (its attributes restored).
// quarantine_name gets the .vir written. With a manifest, the removal is listed in it (the .vir,
// the path, size and MD5) between the copy and the deletion, and its outcome after.
void DeleteFileEntry(FileRecord& record, const std::wstring& quarantine_folder, const std::wstring& tag,
                     RunManifest* manifest = nullptr);

// Removes the (already emptied) folder at record.path, without quarantine copy. Sets kind
// "FOLDER" (is_folder 1, kind code 1) and the outcome fields as DeleteFileEntry does.
void RemoveFolderEntry(FileRecord& record, const std::wstring& tag);

// Resets the path's owner and access list (ResetFileSecurity: the path itself, never a link's
// target), listed first in the run's manifest with the descriptor it had, for undo. A descriptor
// that cannot be read (the file denies even that) is reset unlisted: such a file is malware on its
// way to the quarantine, whose copy undo puts back.
void ResetFileSecurityListed(const std::wstring& path, PSID owner, RunManifest* manifest, DebugLog& log);

// Removes a folder and everything below it. Appends one record per file met and one "ROOT" record
// per folder (its own last), tagged "Del.Parent" except the top folder's, which gets `root_tag`.
// At top level the list is emptied first. True when the folder itself ended Removed or
// RemovedAtReboot. A folder below which a file was kept (no good copy) is neither removed nor
// scheduled: its "ROOT" record is RemoveFailed with "ERROR [0x91]" (directory not empty).
bool DeleteFolderTree(const std::wstring& folder, const std::wstring& quarantine_folder, const std::wstring& root_tag,
                      std::vector<FileRecord>& records, bool top_level, RunManifest* manifest = nullptr);

// The step for a subfolder met in a listing: removes its tree into `records`; when that fails,
// the subfolder's record takes the failure of the tree's "ROOT" record. Outcome fields go to `record`, which the
// caller does not append (the tree's "ROOT" record stands for it).
void DeleteSubfolder(FileRecord& record, std::vector<FileRecord>& records, const std::wstring& quarantine_folder,
                     const std::wstring& tag, RunManifest* manifest = nullptr);
