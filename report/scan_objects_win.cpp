#include "report/scan_objects_win.h"

#include <commctrl.h>

void BackupCheckStates(ScanObjects& objects, HWND registry_list_view) {
  int row_count = static_cast<int>(SendMessageW(registry_list_view, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < row_count; ++row) {
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(registry_list_view, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) continue;
    // The item data is the entry's index; rows of anything else are not ours to read.
    if (item.lParam < 0 || static_cast<std::size_t>(item.lParam) >= objects.registry_entries.size()) continue;
    UINT state = static_cast<UINT>(SendMessageW(registry_list_view, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK));
    objects.registry_entries[static_cast<std::size_t>(item.lParam)].selected = (state / 4096) != 1;
  }
  objects.selection_backup.insert(objects.selection_backup.end(), objects.registry_entries.begin(),
                                  objects.registry_entries.end());
}
