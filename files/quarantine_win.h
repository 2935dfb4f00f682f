#pragma once
// Scrambled copies in the quarantine folder (the desktop's OX_Quarantine) and its log,
// QuarantineReport.txt, which the next start reads back.
#include <cstdint>
#include <string>
#include <vector>

#include "report/file_record.h"

struct ScanContext;

// The outcome of one quarantine copy: `vir_name` is the .vir file name that holds the file
// ("a.exe.vir", or "a.exe(2).vir" when an earlier, different file took the first name); `error`
// the Win32 error when there is no good copy.
struct QuarantineCopy {
  bool ok = false;
  std::wstring vir_name;
  std::uint32_t error = 0;
  std::uint64_t vir_size = 0;  // the .vir file's own size and MD5 as read back, for the manifest
  std::wstring vir_md5;
};

// Scrambles the file in place (see ScrambleOpenFile). False when it cannot be opened for update
// or a block could not be rewritten.
bool ScrambleFileInPlace(const std::wstring& path, std::size_t key_size = 22);

// 0 when `vir_path` holds exactly the scrambled bytes of `original_path` (same length, the
// descrambled bytes equal), else the error that says why not (ERROR_INVALID_DATA for a mismatch).
// On success `facts`, when given, gets the .vir's own size and MD5.
std::uint32_t VerifyQuarantineCopy(const std::wstring& original_path, const std::wstring& vir_path,
                                   QuarantineCopy* facts = nullptr);

// Copies the file to the quarantine folder as a scrambled .vir file named after `name` and checks
// the copy. A copy never replaces another file's .vir: the next free "name(n).vir" is taken, and a
// .vir that already holds these very bytes is reused. A copy that fails or does not check out is
// removed again and ok is false. An empty quarantine folder is ERROR_PATH_NOT_FOUND.
QuarantineCopy CopyToQuarantine(const std::wstring& name, const std::wstring& path,
                                const std::wstring& quarantine_folder);

// CopyToQuarantine with the record's name and path; sets the record's quarantine_name (empty on
// failure) and returns whether the copy is good.
bool QuarantineFileRecord(FileRecord& record, const std::wstring& quarantine_folder);

// Appends one removal block (header with the record's tags and the time, hyphen line, result
// line) to the quarantine log. False when the log cannot be opened or the removal failed.
bool AppendQuarantineReport(const FileRecord& record, const std::wstring& quarantine_folder);

// Copies every record with a path to the quarantine and logs one block for the call: one line per
// record, "[a.exe.vir] -> C:\x\a.exe" for a good copy, "ERROR [a.exe.vir] -> C:\x\a.exe" for none.
// The files stay where they are. Nothing is copied when the log cannot be opened or the
// quarantine folder is unknown.
void MoveListToQuarantine(ScanContext& scan, std::vector<FileRecord>& records);
