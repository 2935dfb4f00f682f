/*
 * Checks how the scan store is emptied, how it looks up earlier selections, and which marks the
 * report shows. The clearing tests start from one store with every checked member filled, and
 * compare a full clear with the partial ones made before a scan or a delete. The selection tests
 * fill selection_backup by hand: an entry is matched there by its position, and the selected flag
 * found at that position decides whether delete mode removes it. Each test builds its own store,
 * so they can run in any order.
 */
#include <gtest/gtest.h>

#include "report/scan_objects.h"

namespace {

// Sets only the four fields the backup lookup compares, plus the category. The default category 1
// is outside the forced ones (6, 7, 8 and 16), and selected keeps whatever RegistryEntry starts
// with.
RegistryEntry Entry(const wchar_t* root, const wchar_t* user, const wchar_t* key, const wchar_t* value,
                    std::uint32_t category = 1) {
  RegistryEntry entry;
  entry.root_name = root;
  entry.user_label = user;
  entry.key_path = key;
  entry.value_name = value;
  entry.category = category;
  return entry;
}

// Gives each member checked below a value that differs from its cleared state, so that a forgotten
// reset shows. A member added to ScanObjects needs a line here and in the clearing tests.
ScanObjects FilledStore() {
  ScanObjects objects;
  objects.processes.push_back(ProcessEntry{});
  objects.windows.push_back(WindowEntry{});
  objects.quarantine_files.push_back(FileRecord{});
  objects.particular_files.push_back(FileRecord{});
  objects.registry_entries.push_back(Entry(L"HKLM", L"", L"Software\\Run", L"bad"));
  objects.selection_backup.push_back(Entry(L"HKLM", L"", L"Software\\Run", L"old"));
  objects.shortcut_results.counters[kShortcutDesktop].success = 3;
  objects.previous_run_files.push_back(FileRecord{});
  objects.mbr[2].user_present = true;
  objects.external_hives.push_back(L"D:\\windows\\system32\\config\\SOFTWARE");
  objects.services_pid = 640;
  objects.needs_reboot = true;
  return objects;
}

TEST(ScanObjects, ClearEmptiesEverything) {
  ScanObjects objects = FilledStore();
  objects.Clear();
  EXPECT_TRUE(objects.processes.empty());
  EXPECT_TRUE(objects.windows.empty());
  EXPECT_TRUE(objects.quarantine_files.empty());
  EXPECT_TRUE(objects.particular_files.empty());
  EXPECT_TRUE(objects.registry_entries.empty());
  EXPECT_TRUE(objects.selection_backup.empty());
  EXPECT_EQ(objects.shortcut_results.counters[kShortcutDesktop].success, 0u);
  EXPECT_TRUE(objects.previous_run_files.empty());
  EXPECT_FALSE(objects.mbr[2].user_present);
  EXPECT_TRUE(objects.external_hives.empty());
  // The cleared process id is all ones, not zero.
  EXPECT_EQ(objects.services_pid, 0xFFFFFFFFu);
  EXPECT_FALSE(objects.needs_reboot);
}

TEST(ScanObjects, ClearForScanAndDeleteKeepWhatTheNextModeNeeds) {
  for (bool for_delete : {false, true}) {
    SCOPED_TRACE(for_delete ? "delete" : "scan");
    ScanObjects objects = FilledStore();
    // The caller's list is emptied by both calls too, so it starts filled.
    std::vector<std::uint32_t> families = {9, 12};
    if (for_delete) {
      objects.ClearForDelete(families);
    } else {
      objects.ClearForScan(families);
    }
    EXPECT_TRUE(objects.registry_entries.empty());
    EXPECT_TRUE(objects.particular_files.empty());
    EXPECT_TRUE(families.empty());
    EXPECT_FALSE(objects.mbr[2].user_present);
    // The one difference between the two modes: a delete still needs the selections made after the
    // scan, while a new scan drops them.
    EXPECT_EQ(objects.selection_backup.size(), for_delete ? 1u : 0u);
    // Kept by both.
    EXPECT_EQ(objects.processes.size(), 1u);
    EXPECT_EQ(objects.windows.size(), 1u);
    EXPECT_EQ(objects.quarantine_files.size(), 1u);
    EXPECT_EQ(objects.shortcut_results.counters[kShortcutDesktop].success, 3u);
    EXPECT_EQ(objects.previous_run_files.size(), 1u);
    EXPECT_EQ(objects.external_hives.size(), 1u);
    EXPECT_TRUE(objects.needs_reboot);
    EXPECT_EQ(objects.services_pid, 640u);
  }
}

TEST(ScanObjects, FindInSelectionBackupComparesFourFieldsExactly) {
  ScanObjects objects;
  RegistryEntry first = Entry(L"HKCU", L"", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"updater");
  RegistryEntry user = Entry(L"HKUS", L"S-1-5-21-1", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"updater");
  // The third entry repeats the first, so a search running from the back would give 2 instead of
  // 0.
  objects.selection_backup = {first, user, first};

  EXPECT_EQ(objects.FindInSelectionBackup(first), 0);  // the first match wins
  EXPECT_EQ(objects.FindInSelectionBackup(user), 1);

  struct Miss {
    const char* what;
    RegistryEntry entry;
  };
  // Each entry differs from a stored one in a single field, so a comparison that skips that field
  // or ignores case finds a match and fails here.
  const Miss misses[] = {
      {"root", Entry(L"HKLM", L"", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"updater")},
      {"user", Entry(L"HKUS", L"S-1-5-21-2", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"updater")},
      {"key case", Entry(L"HKCU", L"", L"software\\Microsoft\\Windows\\CurrentVersion\\Run", L"updater")},
      {"value case", Entry(L"HKCU", L"", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Updater")},
  };
  for (const Miss& miss : misses) EXPECT_EQ(objects.FindInSelectionBackup(miss.entry), -1) << miss.what;
}

TEST(ScanObjects, SelectionRulesOfDeleteMode) {
  ScanObjects objects;
  RegistryEntry kept = Entry(L"HKLM", L"", L"Software\\Run", L"unchecked");
  RegistryEntry removed = Entry(L"HKLM", L"", L"Software\\Run", L"checked");
  kept.selected = false;
  removed.selected = true;
  objects.selection_backup = {kept, removed};

  EXPECT_FALSE(objects.IsSelected(0));
  EXPECT_TRUE(objects.IsSelected(1));
  // -1 is what FindInSelectionBackup gives for no match, so an entry without a backup counts as
  // selected.
  EXPECT_TRUE(objects.IsSelected(-1));
  EXPECT_FALSE(objects.IsSelected(7));  // past the end: never a reason to remove

  EXPECT_FALSE(objects.IsEntrySelected(kept));
  EXPECT_TRUE(objects.IsEntrySelected(removed));
  // Found for the first time in the Delete run's rescan: removed.
  EXPECT_TRUE(objects.IsEntrySelected(Entry(L"HKLM", L"", L"Software\\Run", L"new")));
  // Categories 6, 7 and 8 are removed whatever the check box said, and the HOSTS path (16) only
  // the HOSTS reset changes.
  for (std::uint32_t category : {6u, 7u, 8u, 16u}) {
    // A copy of the unchecked entry still matches index 0, whose flag is false, so only the
    // category can make the result true.
    RegistryEntry forced = kept;
    forced.category = category;
    EXPECT_TRUE(objects.IsEntrySelected(forced)) << category;
  }
  // Category 5 lies just below the forced range. The category is not part of the lookup, so the
  // entry still matches the unchecked backup and stays.
  RegistryEntry other = kept;
  other.category = 5;
  EXPECT_FALSE(objects.IsEntrySelected(other));
}

// The second argument matters only when the first is true.
TEST(ScanObjects, ReportMarks) {
  EXPECT_STREQ(ReportMark(false, true), L"[x]");
  EXPECT_STREQ(ReportMark(false, false), L"[x]");
  EXPECT_STREQ(ReportMark(true, true), L"[7]");
  EXPECT_STREQ(ReportMark(true, false), L"[-]");
}

}  // namespace
