/*
 * Runs the built-in registry checks by walking one constant table and handing each row to the
 * check routine it names. The public functions at the end each select a span of groups; RunGroups
 * filters the table to that span, and RunRow turns a row into the arguments its routine takes.
 * Nothing is kept here between calls: findings and settings travel in the ScanContext, so the
 * order of checks comes from the table and from the caller's sequence.
 */
#include "reg/builtin_checks_win.h"

#include <string>
#include <vector>

#include "platform/system_info.h"
#include "reg/builtin_checks.h"
#include "reg/debugger_wallpaper_scan_win.h"
#include "reg/hidden_keys_scan_win.h"
#include "reg/reg_key.h"
#include "reg/shell_service_scan_win.h"
#include "reg/value_checks_win.h"

namespace {

HKEY RootKey(BuiltinRoot root) {
  switch (root) {
    case BuiltinRoot::kCurrentUser: return HKEY_CURRENT_USER;
    case BuiltinRoot::kLocalMachine: return HKEY_LOCAL_MACHINE;
    case BuiltinRoot::kClassesRoot: return HKEY_CLASSES_ROOT;
    case BuiltinRoot::kUsers: return HKEY_USERS;
  }
  // Reached only by a number cast to BuiltinRoot that matches no enumerator.
  return HKEY_LOCAL_MACHINE;
}

// A null text becomes an empty string, so unused slots of a row can be resolved too. The join adds
// no separator: a system-folder text has to start with its own backslash, as "\wbem\x.dll" does.
std::wstring Resolve(const RowText& text, const ScanContext& scan) {
  if (text.text == nullptr) return std::wstring();
  if (!text.in_system_folder) return text.text;
  return scan.system->folders[kFolderSystem] + text.text;
}

void RunRow(const BuiltinRow& row, ScanContext& scan) {
  // The 32-bit view exists only on 64-bit Windows; there it is a second copy of the machine's keys.
  if (row.view == kView32 && !scan.system->is_64bit) return;
  const HKEY root = RootKey(row.root);
  const ValueRow value_row{row.tag, row.category, root, row.key_path, row.view, row.value_name};
  // Resolved before the switch because most routines take it; for a row without texts it is just
  // empty.
  const std::wstring first = Resolve(row.texts[0], scan);
  switch (row.routine) {
    case BuiltinRoutine::kValueAbsent:
      CheckValueAbsent(value_row, scan);
      return;
    case BuiltinRoutine::kDwordValue:
      CheckDwordValue(value_row, row.bad, row.good, scan);
      return;
    case BuiltinRoutine::kStringValue:
      CheckStringValue(value_row, std::nullopt, first, scan);
      return;
    case BuiltinRoutine::kStringValueAllUsers:
      CheckStringValueAllUsers(value_row, std::nullopt, first, scan);
      return;
    case BuiltinRoutine::kPathValue:
      CheckPathValue(value_row, first, scan);
      return;
    case BuiltinRoutine::kAcceptedValue:
      CheckAcceptedValue(value_row, {first, Resolve(row.texts[1], scan)}, Resolve(row.texts[2], scan), scan);
      return;
    case BuiltinRoutine::kBrowserCommand:
      // The row's tag and category are not passed: this routine and CheckMissingValue set their
      // own.
      CheckBrowserCommand(root, row.key_path, row.view, first, Resolve(row.texts[1], scan), scan);
      return;
    case BuiltinRoutine::kMissingValue:
      CheckMissingValue(root, row.key_path, row.view, row.value_name, first, scan);
      return;
    case BuiltinRoutine::kGuidList:
      // No view is passed here or to ScanHiddenEntries, so for these rows it only decides whether
      // they run at all.
      ScanGuidList(root, row.key_path, row.tag, row.category, row.mode, scan);
      return;
    case BuiltinRoutine::kHiddenKeys:
      ScanHiddenEntries(root, row.key_path, row.tag, row.category, scan);
      return;
  }
}

// The rows of groups first..last, in table order.
void RunGroups(std::uint8_t first, std::uint8_t last, ScanContext& scan) {
  // Each call walks the whole table, and a row whose group lies outside every requested span never
  // runs.
  for (const BuiltinRow& row : BuiltinCheckRows()) {
    if (row.group >= first && row.group <= last) RunRow(row, scan);
  }
}

}  // namespace

// The one call that spans several groups: 1 to 3, policies, security and start menu, in a single
// pass.
void CheckPolicyRows(ScanContext& scan) { RunGroups(kGroupPolicies, kGroupStartMenu, scan); }
void CheckDesktopIconRows(ScanContext& scan) { RunGroups(kGroupDesktopIcons, kGroupDesktopIcons, scan); }
void CheckPathRows(ScanContext& scan) { RunGroups(kGroupPaths, kGroupPaths, scan); }
void CheckShellSpawnRows(ScanContext& scan) { RunGroups(kGroupShellSpawn, kGroupShellSpawn, scan); }
void CheckMissingKeyRow(ScanContext& scan) { RunGroups(kGroupMissingKey, kGroupMissingKey, scan); }
void CheckSafeBootRows(ScanContext& scan) { RunGroups(kGroupSafeBoot, kGroupSafeBoot, scan); }
void CheckCommandProcessorRows(ScanContext& scan) { RunGroups(kGroupCommandProcessor, kGroupCommandProcessor, scan); }
void CheckDllLoadingRows(ScanContext& scan) { RunGroups(kGroupDllLoading, kGroupDllLoading, scan); }
void CheckGuidRows(ScanContext& scan) { RunGroups(kGroupGuidLists, kGroupGuidLists, scan); }
// Runs only with the anti-rootkit option; the scan sequence decides.
void CheckHiddenKeyRows(ScanContext& scan) { RunGroups(kGroupHiddenKeys, kGroupHiddenKeys, scan); }
