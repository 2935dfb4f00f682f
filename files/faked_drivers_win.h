#pragma once
// Drivers whose content, read through the file system, differs from what the disk holds: a rootkit
// that filters reads of its own driver file gives itself away by the difference.
#include <string>

#include "detect/scan_context_win.h"
#include "files/particular_files_win.h"
#include "report/file_record.h"

// Copies the record's file from the raw volume to `folder`\`dump_name` and compares the digests
// of both reads (first_digest: the file system's, second_digest: the disk's). When they differ the
// record is faked: the disk's copy is kept beside the file as "<name>.dump" (a free name, never
// over another file: dump_copy_path) and true is returned. False when they agree or the file could
// not be read from the volume; the dump file is gone either way.
bool CompareWithRawCopy(FileRecord& record, const std::wstring& folder, const ParticularFileCalls& calls,
                        const std::wstring& dump_name = L"dump_file.dat");

// The check over the system's drivers folder; faked drivers go to objects.particular_files and the
// Files tab, and in Delete mode one that carries a family's signature is replaced from a clean
// copy at the next reboot.
void CheckFakedDrivers(ScanContext& scan);
