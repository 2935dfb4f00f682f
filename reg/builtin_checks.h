#pragma once
// The fixed table of registry values that rogue software sets or damages: one plain row per
// check, naming the check routine and its data, in the order the scan runs them. Portable, so its
// shape is checked on any host; reg/builtin_checks_win.* runs it.
#include <cstdint>
#include <span>

// The check routine a row runs (the single-value checks, the debugger and browser checks, the
// GUID-list scanner, the hidden-key scan).
enum class BuiltinRoutine : std::uint8_t {
  kValueAbsent,           // CheckValueAbsent
  kDwordValue,            // CheckDwordValue: bad, good
  kStringValue,           // CheckStringValue: texts[0] is the good text
  kStringValueAllUsers,   // CheckStringValueAllUsers: texts[0] is the good text
  kPathValue,             // CheckPathValue: texts[0] is the expected path
  kAcceptedValue,         // CheckAcceptedValue: texts[0], texts[1] accepted, texts[2] the replacement
  kBrowserCommand,        // CheckBrowserCommand: texts[0] the executable, texts[1] the folder name
  kMissingValue,          // CheckMissingValue: texts[0] is the good text
  kGuidList,              // ScanGuidList: mode
  kHiddenKeys,            // ScanHiddenEntries
};

enum class BuiltinRoot : std::uint8_t { kCurrentUser, kLocalMachine, kClassesRoot, kUsers };

// A text of a row; with `in_system_folder` it is joined to the system folder ("\wbem\x.dll").
struct RowText {
  const wchar_t* text = nullptr;  // null: the row has no such text
  bool in_system_folder = false;
};

struct BuiltinRow {
  std::uint8_t group = 0;  // 1 to 12; a group's rows run together, the groups in this order
  BuiltinRoutine routine = BuiltinRoutine::kValueAbsent;
  BuiltinRoot root = BuiltinRoot::kLocalMachine;
  std::uint32_t view = 0x100;  // 0x200 (the 32-bit view) runs only on 64-bit Windows
  const wchar_t* key_path = L"";
  const wchar_t* value_name = L"";  // "": the key's default value
  const wchar_t* tag = L"";
  std::uint32_t category = 0;  // a RegistryCategory
  std::uint32_t bad = 0;       // the numbers of a number check
  std::uint32_t good = 0;
  std::uint32_t mode = 0;      // the GUID list's mode
  RowText texts[3] = {};
};

// The groups, as the scan sequence places them.
enum BuiltinGroup : std::uint8_t {
  kGroupPolicies = 1,
  kGroupSecurity = 2,
  kGroupStartMenu = 3,
  kGroupDesktopIcons = 4,
  kGroupPaths = 5,
  kGroupShellSpawn = 6,
  kGroupMissingKey = 7,
  kGroupSafeBoot = 8,
  kGroupCommandProcessor = 9,
  kGroupDllLoading = 10,
  kGroupGuidLists = 11,
  kGroupHiddenKeys = 12,
};

// Every row, groups 1 to 12 in order.
std::span<const BuiltinRow> BuiltinCheckRows();
