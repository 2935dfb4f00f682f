/*
 * Copies the list view's check boxes into the registry entries and appends those entries to the
 * selection backup.
 */
#include "report/scan_objects_win.h"

#include <commctrl.h>

void BackupCheckStates(ScanObjects& objects, HWND registry_list_view) {
  for (std::size_t i = 0; i < objects.registry_entries.size(); ++i) {
    LVFINDINFOW find = {};
    find.flags = LVFI_PARAM;
    find.lParam = static_cast<LPARAM>(i);
    // A start index of -1 searches from the first row.
    auto row = static_cast<int>(SendMessageW(registry_list_view, LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(&find)));
    if (row < 0) continue;
    auto state = static_cast<UINT>(SendMessageW(registry_list_view, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK));
    // State image 1 is the unchecked box; anything else counts as checked.
    objects.registry_entries[i].selected = (state / 4096) != 1;
  }
  objects.selection_backup.insert(objects.selection_backup.end(), objects.registry_entries.begin(),
                                  objects.registry_entries.end());
}
