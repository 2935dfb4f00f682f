// The check boxes of a real list view, read back into the result store.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "report/scan_objects_win.h"

namespace {

class CheckStates : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    list_ = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_POPUP | LVS_REPORT, 0, 0, 300, 200, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(list_, nullptr);
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    LVCOLUMNW column = {};
    column.mask = LVCF_WIDTH;
    column.cx = 100;
    SendMessageW(list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  }
  void TearDown() override { DestroyWindow(list_); }

  // A row showing entry `index`, checked like every registry row.
  void AddRow(int row, LPARAM index) {
    LVITEMW item = {};
    item.mask = LVIF_PARAM | LVIF_TEXT;
    item.iItem = row;
    item.lParam = index;
    item.pszText = const_cast<wchar_t*>(L"row");
    ASSERT_EQ(SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), row);
    // Wine ignores a state image given at insertion: set it afterwards.
    SetStateImage(row, 2);
  }
  void SetStateImage(int row, UINT image) {
    LVITEMW item = {};
    item.state = INDEXTOSTATEIMAGEMASK(image);
    item.stateMask = LVIS_STATEIMAGEMASK;
    SendMessageW(list_, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
  }
  void Uncheck(int row) { SetStateImage(row, 1); }

  HWND list_ = nullptr;
};

TEST_F(CheckStates, UncheckedRowsReadAsNotSelected) {
  ScanObjects objects;
  for (const wchar_t* name : {L"a", L"b", L"c"}) {
    RegistryEntry entry;
    entry.root_name = L"HKLM";
    entry.key_path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    entry.value_name = name;
    objects.registry_entries.push_back(entry);
  }
  // Rows in another order than the entries: the item data says which entry a row shows.
  AddRow(0, 2);
  AddRow(1, 0);
  AddRow(2, 1);
  AddRow(3, 99);  // not an entry of ours: ignored
  Uncheck(0);

  BackupCheckStates(objects, list_);
  ASSERT_EQ(objects.selection_backup.size(), 3u);
  EXPECT_TRUE(objects.selection_backup[0].selected);
  EXPECT_TRUE(objects.selection_backup[1].selected);
  EXPECT_FALSE(objects.selection_backup[2].selected);

  RegistryEntry unchecked = objects.registry_entries[2];
  EXPECT_FALSE(objects.IsEntrySelected(unchecked));
  EXPECT_TRUE(objects.IsEntrySelected(objects.registry_entries[0]));
}

TEST_F(CheckStates, EmptyListLeavesTheBackupUnchanged) {
  ScanObjects objects;
  RegistryEntry earlier;
  earlier.value_name = L"earlier";
  objects.selection_backup.push_back(earlier);
  BackupCheckStates(objects, list_);
  ASSERT_EQ(objects.selection_backup.size(), 1u);
  EXPECT_EQ(objects.selection_backup[0].value_name, L"earlier");
}

}  // namespace
