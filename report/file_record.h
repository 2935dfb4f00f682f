#pragma once
// One file or folder found, removed or quarantined.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

enum RemovalResult : std::uint32_t {
  RemovedAtReboot = 0,
  Removed = 1,
  RemoveFailed = 2,
  Flagged = 4,
  NoReplacement = 5,
};

struct FileRecord {
  std::wstring name;                     // without its folder; "ROOT" for a removed folder tree
  std::wstring path;                     // full path
  std::wstring kind_text;                // "FILE" or "FOLDER", set when a removal is attempted
  std::wstring status;                   // "ERROR [0x%x]" on a failed removal, else a status text
  std::vector<std::wstring> reason_tags;
  bool is_folder = false;
  std::uint32_t removal_result = Removed;
  std::uint32_t kind_code = 0;           // 0 file, 1 folder
  bool is_signed = false;
  std::wstring signer;                   // who signed it, when is_signed
  bool flagged = false;                  // this file made its registry entry malicious
  bool is_file = false;                  // the path exists and is not a directory
  bool locked = false;
  std::vector<std::uint32_t> markers;    // FileMarker values
  std::vector<std::wstring> replacement_roots;
  std::vector<std::wstring> excluded_replacement_paths;
  std::uint32_t last_error = 0;
  std::uint32_t attributes = 0;
  std::wstring first_digest;             // MD5 read through the file system
  std::wstring second_digest;            // MD5 of the raw-volume copy
  bool faked = false;
  std::wstring dump_copy_path;
  std::wstring quarantine_name;          // the .vir file written for it ("a.exe(2).vir"), empty when none
};

// What found a file, in FileRecord::markers.
enum FileMarker : std::uint32_t {
  kMarkerSignature = 0,        // a family's byte signature
  kMarkerNoRandomisation = 1,  // the image lost its randomisation flag
  kMarkerFaked = 2,            // the file system shows other bytes than the disk holds
};

inline bool HasMarker(const FileRecord& record, FileMarker marker) {
  return std::find(record.markers.begin(), record.markers.end(), marker) != record.markers.end();
}

// Adds the marker once.
inline void AddMarker(FileRecord& record, FileMarker marker) {
  if (!HasMarker(record, marker)) record.markers.push_back(marker);
}
