#pragma once
// What every process, window and service check does with a finding: the status line, the queued
// image file, and the row in the processes list.
#include <cstdint>
#include <string>

#include "detect/scan_context_win.h"
#include "report/file_record.h"
#include "report/scan_objects.h"

// Text `id` of the string table, then `middle`, then `item`, into the status line.
void ShowCheckStatus(ScanContext& scan, std::uint32_t id, const wchar_t* middle, const std::wstring& item);

// A record for a file to quarantine: name, path, whether it is a file, and its signer when it is
// one.
FileRecord QueuedFile(const std::wstring& path);

// Queues the file of a finding (the module's for a module entry, else the image) and shows the
// entry in the processes list; fills the entry's exists and signed marks from that file.
void ReportProcess(ScanContext& scan, ProcessEntry entry, bool queue_image);
