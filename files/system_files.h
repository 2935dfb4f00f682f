#pragma once
// The system files that malware patches in place, as the database lists them: one file each, with
// the folders a clean copy may come from and the places it never may.
#include <vector>

#include "db/pattern_lists.h"
#include "db/signature_lookups.h"
#include "report/file_record.h"

// One record per row whose path list names exactly one folder (a row naming none or several gives
// nothing): name, path = folder + "\" + name, kind "FILE", the expanded allowed roots as
// replacement roots, and each expanded blacklisted folder + "\" + name as an excluded path.
std::vector<FileRecord> SystemFileCandidates(const std::vector<FileToCheck>& rows, const PatternLists& lists);

// Whether a found copy may stand for `record`: not its own path, nor one of its excluded paths
// (exact, letter case ignored).
bool MayReplace(const FileRecord& record, const std::wstring& copy_path);

// The image's "dynamic base" flag (0x40 of DllCharacteristics) from its optional header (32-bit or
// 64-bit: the field lies at the same place in both); true when the header is too short to tell.
bool HasDynamicBase(const std::vector<std::uint8_t>& nt_headers);
