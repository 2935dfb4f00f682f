#pragma once
#include <windows.h>

#include "report/scan_objects.h"

// Records the registry list view's check boxes in the entries (a row whose state image is not 1,
// the unchecked image, counts as checked), then appends a copy of every entry to the selection
// backup. Entries without a row keep their selected flag.
void BackupCheckStates(ScanObjects& objects, HWND registry_list_view);
