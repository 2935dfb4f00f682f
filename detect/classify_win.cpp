/*
 * Wires the file-judging chain to the live system. The Win32 answers to its questions (does the
 * file exist, is its signature trusted, what is its stamp) are bundled in one table of function
 * pointers. MakeClassifyContext adds that table to the pointers it takes over from the scan;
 * nothing is cloned, so what they point to must outlive the context.
 */
#include "detect/classify_win.h"

#include <windows.h>

#include "detect/file_trust_win.h"

namespace {

bool IsExistingFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileSignature(const std::wstring& path, std::wstring& signer) { return verify_file_signature(path, signer); }

std::uint64_t Ticks(const FILETIME& time) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool ReadFileStamp(const std::wstring& path, FileStamp& stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp.write_time = Ticks(data.ftLastWriteTime);
  stamp.creation_time = Ticks(data.ftCreationTime);
  stamp.attributes = data.dwFileAttributes;
  return true;
}

}  // namespace

const FileFacts& WindowsFileFacts() {
  // Static, because contexts keep the address of this table.
  static const FileFacts facts{IsExistingFile, FileSignature, ReadFileStamp};
  return facts;
}

ClassifyContext MakeClassifyContext(const ScanContext& scan) {
  ClassifyContext classify;
  classify.db = scan.db;
  classify.lists = scan.lists;
  classify.objects = scan.objects;
  classify.system = scan.system;
  classify.external_system = scan.external_system;
  classify.log = scan.log;
  classify.facts = &WindowsFileFacts();
  classify.tally = scan.tally;
  classify.file_cache = scan.file_cache;
  return classify;
}
