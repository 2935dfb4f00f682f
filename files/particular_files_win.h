#pragma once
// The particular-file check: fixed places where known malware families leave files, folders or
// junctions (the lists' particular-file entries), found in a Scan and removed in Delete mode.
#include <cstdint>
#include <string>
#include <vector>

#include "detect/scan_context_win.h"
#include "report/file_record.h"

// The calls the check makes beyond reading folders, so that a test can stand in for what Wine
// lacks (reparse points) and for what must not happen under test (ending the shell).
struct ParticularFileCalls {
  // IsLockedPath: the path's attributes, whether it is locked, the open's error.
  bool (*probe)(const std::wstring& path, std::uint32_t& attributes, std::uint32_t& error) = nullptr;
  // Deletes the reparse point of a junction or symbolic link (never what it points to).
  bool (*delete_reparse_point)(const std::wstring& path, std::uint32_t& error, std::wstring& target) = nullptr;
  // Ends the shell ("explorer.exe") before the first removal; true when it ended. Null: not ended.
  bool (*close_shell)() = nullptr;
  // Starts the shell again after the removals.
  bool (*start_shell)(const std::wstring& path) = nullptr;
  // Copies a file as the disk holds it, cluster by cluster from the raw volume, to a new file;
  // false when it could not (the file then counts as not checked). Null: no driver is checked.
  bool (*copy_from_volume)(const std::wstring& source, const std::wstring& destination) = nullptr;
};
// The probe and the reparse-point deletion of the system; the shell calls and the volume copy stay
// null (the program hands in its own).
ParticularFileCalls SystemParticularFileCalls();

// Appends one record per existing file or folder the pattern names: without wildcards the path
// itself (named `mask`); else every entry below the pattern's base folder that matches its
// components, one per folder level (named as listed). Each gets is_folder and the probe's locked,
// attributes and last_error. A base folder that cannot be listed gives nothing.
void ExpandPathPattern(const std::wstring& pattern, const std::wstring& mask, const ParticularFileCalls& calls,
                       std::vector<FileRecord>& records);

// Opens the path as a reparse point, reads its target (after byte 20 for a symbolic link, 0xA000000C;
// after byte 16 for a mount point or junction, 0xA0000003) and deletes the reparse point. False
// with the Windows error when it could not.
bool DeleteReparsePoint(const std::wstring& path, std::uint32_t& error, std::wstring& target);

// The check, over the lists' particular-file entries; fills objects.particular_files and the Files
// tab. `scan.particular_calls` when a test gave them, else the system's.
void CheckParticularFiles(ScanContext& scan);
