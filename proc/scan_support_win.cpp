#include "proc/scan_support_win.h"

#include <windows.h>

#include "detect/file_trust_win.h"
#include "detect/path_rules.h"

void ShowCheckStatus(ScanContext& scan, std::uint32_t id, const wchar_t* middle, const std::wstring& item) {
  SinkStatus(scan, ScanText(scan, id) + middle + item);
}

FileRecord QueuedFile(const std::wstring& path) {
  FileRecord file;
  file.name = RecordName(path);
  file.path = path;
  DWORD attributes = GetFileAttributesW(path.c_str());
  file.is_file = !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (file.is_file) file.is_signed = verify_file_signature(path, file.signer);
  return file;
}

void ReportProcess(ScanContext& scan, ProcessEntry entry, bool queue_image) {
  // A module entry stands for the module's file, not for the process that loaded it.
  const std::wstring& shown = entry.kind == 2 ? entry.module_path : entry.path;
  FileRecord file = QueuedFile(shown);
  entry.exists = file.is_file;
  entry.is_signed = file.is_signed;
  // A finding without an image path has no file to quarantine.
  if (queue_image && !shown.empty()) scan.objects->quarantine_files.push_back(std::move(file));
  SinkProcessRow(scan, entry.status, entry.tag, entry.pid, entry.name, shown);
  scan.objects->processes.push_back(std::move(entry));
}
