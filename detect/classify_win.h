#pragma once
// The classification chain wired to the running program: the scan's database, lists, result store,
// folders and log, and the real file system and signature checks.
#include "detect/classify.h"
#include "detect/scan_context_win.h"

const FileFacts& WindowsFileFacts();

ClassifyContext MakeClassifyContext(const ScanContext& scan);
