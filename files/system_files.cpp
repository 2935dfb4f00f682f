/*
 * Turns database rows into records of system files to check, and answers two questions about such
 * a file: whether a found copy may stand in for it, and whether its image still has the dynamic
 * base flag. The excluded paths built here are full file paths, which is the form the copy test
 * compares against.
 */
#include "files/system_files.h"

#include "platform/little_endian.h"
#include "platform/text.h"

namespace {

// DllCharacteristics: the optional header starts 24 bytes into the NT headers; the field lies 70
// bytes into it in both the 32-bit and the 64-bit form.
constexpr std::size_t kDllCharacteristics = 24 + 70;
constexpr std::uint16_t kDynamicBase = 0x40;

}  // namespace

std::vector<FileRecord> SystemFileCandidates(const std::vector<FileToCheck>& rows, const PatternLists& lists) {
  std::vector<FileRecord> candidates;
  for (const FileToCheck& row : rows) {
    std::vector<std::wstring> folders = split_list(row.file_path);
    expand_list_macros(folders, lists);
    // Counted after macro expansion, so the expanded list decides, not the row's text.
    if (folders.size() != 1) continue;
    FileRecord record;
    record.name = row.file_name;
    record.path = folders[0] + L"\\" + row.file_name;
    record.kind_text = L"FILE";
    record.kind_code = 0;
    record.replacement_roots = split_list(row.replace_allowed_roots);
    expand_list_macros(record.replacement_roots, lists);
    std::vector<std::wstring> excluded = split_list(row.replace_blacklist_paths);
    expand_list_macros(excluded, lists);
    for (const std::wstring& folder : excluded) record.excluded_replacement_paths.push_back(folder + L"\\" + row.file_name);
    candidates.push_back(record);
  }
  return candidates;
}

bool MayReplace(const FileRecord& record, const std::wstring& copy_path) {
  if (equal_ignoring_case(copy_path, record.path)) return false;
  for (const std::wstring& excluded : record.excluded_replacement_paths) {
    if (equal_ignoring_case(copy_path, excluded)) return false;
  }
  return true;
}

bool HasDynamicBase(const std::vector<std::uint8_t>& nt_headers) {
  // Needs 24 + 70 + 2 = 96 bytes. A short read counts as flag present, so it is not taken for a
  // lost flag.
  if (nt_headers.size() < kDllCharacteristics + 2) return true;
  return (read_le16(nt_headers.data() + kDllCharacteristics) & kDynamicBase) != 0;
}
