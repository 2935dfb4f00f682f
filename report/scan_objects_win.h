#pragma once
#include <windows.h>

#include "report/scan_objects.h"

// Records the registry list view's check boxes in the entries: the row whose item data is an
// entry's index decides (its state image 1, the unchecked box, means not selected; any other state
// means selected). Entries without a row keep their flag. Then a copy of every entry is appended to
// the selection backup.
void BackupCheckStates(ScanObjects& objects, HWND registry_list_view);
