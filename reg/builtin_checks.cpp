/*
 * Holds the fixed table of registry values and keys that the built-in checks look at, with what is
 * expected there. Nothing is read or changed here: each row is plain data naming a routine, a
 * place in the registry and that routine's arguments, and BuiltinCheckRows hands the whole table
 * out. The rows are written through one small maker per routine, which sets the fields the routine
 * needs and leaves the others at their defaults. The groups sort the rows by subject, and
 * everything is built at compile time, so no order of initialisation matters.
 */
#include "reg/builtin_checks.h"

#include "report/registry_category.h"

namespace {

using enum BuiltinRoutine;

// Short root names that keep a table row on one line. HKCR is the merged view of the Classes keys
// of the user and the machine, so a row under HKCR can meet the same value as a row under HKCU or
// HKLM; the .exe open command is listed under all three for that reason.
constexpr BuiltinRoot HKCU = BuiltinRoot::kCurrentUser;
constexpr BuiltinRoot HKLM = BuiltinRoot::kLocalMachine;
constexpr BuiltinRoot HKCR = BuiltinRoot::kClassesRoot;
// Used by StringAllUsers alone, which sets it itself, so no row names it.
constexpr BuiltinRoot HKU = BuiltinRoot::kUsers;
// The same numbers as the Windows access flags KEY_WOW64_64KEY (0x100) and KEY_WOW64_32KEY
// (0x200). Only the Absent and Dword makers take a view; rows from the other makers keep the
// default view of BuiltinRow.
constexpr std::uint32_t V64 = 0x100;
// Used only with HKLM rows. On 64-bit Windows a 32-bit program's writes to HKLM\SOFTWARE land in a
// separate copy, so the same value needs a second row to be looked at there.
constexpr std::uint32_t V32 = 0x200;

// Sys and Text differ only in the flag beside the string. The rows give Sys a text that starts
// with a backslash, such as \shell32.dll, and give Text a string that stands complete as written,
// such as cmd.exe or the empty string. Choosing the wrong one compiles without complaint, as both
// take the same argument.
constexpr RowText Sys(const wchar_t* text) { return {text, true}; }
constexpr RowText Text(const wchar_t* text) { return {text, false}; }

// One maker per routine, so each row below reads as the routine's own argument list.
constexpr BuiltinRow Absent(std::uint8_t group, BuiltinRoot root, std::uint32_t view, const wchar_t* key,
                            const wchar_t* value, const wchar_t* tag, std::uint32_t category) {
  // Fields are named in the order BuiltinRow declares them, which C++ demands of designated
  // initialisers; a field left out takes its default. This row carries neither numbers nor texts,
  // because the value's mere presence is the finding.
  return {.group = group, .routine = kValueAbsent, .root = root, .view = view, .key_path = key, .value_name = value,
          .tag = tag, .category = category};
}
// The last two arguments are the bad number and then the good one. Both have the same type, so
// swapping them compiles and turns the check round. EnableLUA is written 0, 1 because 0 switches
// UAC off, while DisableSR is written 1, 0 because there 1 is the harmful setting.
constexpr BuiltinRow Dword(std::uint8_t group, BuiltinRoot root, std::uint32_t view, const wchar_t* key,
                           const wchar_t* value, const wchar_t* tag, std::uint32_t category, std::uint32_t bad,
                           std::uint32_t good) {
  return {.group = group, .routine = kDwordValue, .root = root, .view = view, .key_path = key, .value_name = value,
          .tag = tag, .category = category, .bad = bad, .good = good};
}
// There is no view argument. An empty value name means the key's default value, which is where the
// open commands and the .exe association are stored.
constexpr BuiltinRow String(std::uint8_t group, BuiltinRoot root, const wchar_t* key, const wchar_t* value,
                            const wchar_t* tag, std::uint32_t category, const wchar_t* good) {
  // The expected text goes into the first slot of texts. It may be empty: the AutoRun row of the
  // machine passes L"" as its good text.
  return {.group = group, .routine = kStringValue, .root = root, .key_path = key, .value_name = value, .tag = tag,
          .category = category, .texts = {Text(good)}};
}
// Takes the same arguments as String without the root. The key path starts at Software, without
// the user's own subkey that lies between HKEY_USERS and it, so one row stands for all users.
constexpr BuiltinRow StringAllUsers(std::uint8_t group, const wchar_t* key, const wchar_t* value, const wchar_t* tag,
                                    std::uint32_t category, const wchar_t* good) {
  return {.group = group, .routine = kStringValueAllUsers, .root = HKU, .key_path = key, .value_name = value,
          .tag = tag, .category = category, .texts = {Text(good)}};
}
// Tag and category come before the root here and in Accepted, unlike in the makers above. The
// expected text is a RowText, so the row itself decides between Sys and Text; an empty Text, as
// for AppInit_DLLs, means that no library is expected.
constexpr BuiltinRow Path(std::uint8_t group, const wchar_t* tag, std::uint32_t category, BuiltinRoot root,
                          const wchar_t* key, const wchar_t* value, RowText expected) {
  return {.group = group, .routine = kPathValue, .root = root, .key_path = key, .value_name = value, .tag = tag,
          .category = category, .texts = {expected}};
}
// For a value with two accepted spellings. The first two texts are the accepted ones and the third
// is the replacement, and their order in texts is what tells them apart. The wbemcore.dll row
// accepts a Sys path or the %systemroot% form, and carries the %system% form as replacement.
constexpr BuiltinRow Accepted(std::uint8_t group, const wchar_t* tag, std::uint32_t category, BuiltinRoot root,
                              const wchar_t* key, const wchar_t* value, RowText first, RowText second,
                              RowText replacement) {
  return {.group = group, .routine = kAcceptedValue, .root = root, .key_path = key, .value_name = value, .tag = tag,
          .category = category, .texts = {first, second, replacement}};
}
// Sets group, root and the empty value name itself, as they are the same for each browser. No tag
// or category is given, so both keep their defaults.
constexpr BuiltinRow Browser(const wchar_t* key, const wchar_t* exe_name, const wchar_t* folder_name) {
  // The program name goes first and the folder name second, for example iexplore.exe and internet
  // explorer. Both are plain strings, so a swap would not be noticed by the compiler.
  return {.group = kGroupShellSpawn, .routine = kBrowserCommand, .root = HKLM, .key_path = key, .value_name = L"",
          .texts = {Text(exe_name), Text(folder_name)}};
}
// Stands beside the String rows: the exefile open command under HKCR has a String row for a
// changed text and a Missing row for a value that is gone. Both use kOpenCommand as the good text,
// so they agree on what belongs there.
constexpr BuiltinRow Missing(BuiltinRoot root, const wchar_t* key, const wchar_t* value, const wchar_t* good) {
  return {.group = kGroupMissingKey, .routine = kMissingValue, .root = root, .key_path = key, .value_name = value,
          .texts = {Text(good)}};
}
// The row names a whole key and no value. Mode and category have to fit together: the rows with
// mode 0 or 1 use kCategoryGuidValueList, and those with mode 2 use kCategoryGuidSubkeyList. Both
// arguments are plain numbers, so a wrong order compiles.
constexpr BuiltinRow GuidList(BuiltinRoot root, const wchar_t* key, std::uint32_t mode, std::uint32_t category) {
  return {.group = kGroupGuidLists, .routine = kGuidList, .root = root, .key_path = key, .tag = L"GUIDDATA",
          .category = category, .mode = mode};
}
// Names a key whose contents are looked at as a whole, so there is no value name and no expected
// text. The tag and category tell a hidden Run value from a hidden service.
constexpr BuiltinRow Hidden(BuiltinRoot root, const wchar_t* key, const wchar_t* tag, std::uint32_t category) {
  return {.group = kGroupHiddenKeys, .routine = kHiddenKeys, .root = root, .key_path = key, .tag = tag,
          .category = category};
}

// Short group names for the makers that take a group as their first argument. The numbering skips
// 7 because the rows for missing keys get their group inside Missing; GuidList, Hidden and Browser
// set theirs in the same way. A row moved to another group needs only its first argument changed.
constexpr std::uint8_t G1 = kGroupPolicies, G2 = kGroupSecurity, G3 = kGroupStartMenu, G4 = kGroupDesktopIcons,
                       G5 = kGroupPaths, G6 = kGroupShellSpawn, G8 = kGroupSafeBoot, G9 = kGroupCommandProcessor,
                       G10 = kGroupDllLoading;

// Categories used by many rows; those used by a few are written out in the table. HJ serves
// several groups: the consent prompts in G1, all of G2 and the AutoRun rows in G9. Tag and
// category are separate arguments, so a new row has to give a pair that belongs together, as HJPOL
// with POL.
constexpr std::uint32_t POL = kCategoryPolicy, HJ = kCategoryHijack, SMENU = kCategoryStartMenu,
                        DESK = kCategoryDesktopIcon, SPAWN = kCategoryShellSpawn;

// These paths carry no root, so one constant serves rows under HKCU and HKLM and in both views.
// The mix of SOFTWARE and Software in the table makes no difference, because registry key names
// ignore letter case.
constexpr const wchar_t* kPolicySystem = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr const wchar_t* kInternetSettings = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const wchar_t* kActiveDesktop = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\ActiveDesktop";
constexpr const wchar_t* kSystemRestore = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
constexpr const wchar_t* kSecurityCenter = L"SOFTWARE\\Microsoft\\Security Center";
constexpr const wchar_t* kAdvanced = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
// The two keys hold the same icon values for the two start-menu styles. A value of 1 hides the
// icon and 0 shows it, so each icon needs a row for both keys, and that again for each root.
constexpr const wchar_t* kClassicIcons =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\ClassicStartMenu";
constexpr const wchar_t* kNewIcons =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel";
// Class ids of the desktop icons. They are used as value names under the two HideDesktopIcons keys
// and not as subkeys, which is why they stand in the value argument of the Dword rows.
constexpr const wchar_t* kDocuments = L"{59031a47-3f72-44a7-89c5-5595fe6b30ee}";
constexpr const wchar_t* kComputer = L"{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
constexpr const wchar_t* kRecycleBin = L"{645FF040-5081-101B-9F08-00AA002F954E}";
// The shell puts the path of the started program in place of "%1" and its arguments in place of
// %*. The quotes keep a path with spaces in one piece: starting C:\My Tools\a.exe with /x gives
// "C:\My Tools\a.exe" /x. Anything in front of "%1" would be run instead, with the real program as
// its argument. The backslashes belong to C++ and are not part of the text.
constexpr const wchar_t* kOpenCommand = L"\"%1\" %*";
// Used for the AutoRun value under both roots, but with different makers: String with an empty
// good text for the machine and Absent for the user.
constexpr const wchar_t* kCommandProcessor = L"SOFTWARE\\Microsoft\\Command Processor";

// One row stands for one place, so a setting that exists in several places needs several rows:
// DisableTaskMgr has three, for HKCU, HKLM in the 64-bit view and HKLM in the 32-bit view. The
// control sets are written out as 001 to 003 because CurrentControlSet is only a link to one of
// them, and a change in a set that is not in use now could take effect after a later start. A row
// added for one root, view or set usually needs its counterparts too.
constexpr BuiltinRow kRows[] = {
    // Policies that lock the task manager, the registry editor, the command prompt and the like.
    Absent(G1, HKCU, V64, kPolicySystem, L"DisableTaskMgr", L"HJPOL", POL),
    Absent(G1, HKCU, V64, kPolicySystem, L"DisableRegistryTools", L"HJPOL", POL),
    Absent(G1, HKCU, V64, kPolicySystem, L"DisableCMD", L"HJPOL", POL),
    Absent(G1, HKCU, V64, kPolicySystem, L"NoFolderOptions", L"HJPOL", POL),
    Absent(G1, HKCU, V64, kPolicySystem, L"DisallowRun", L"HJPOL", POL),
    Absent(G1, HKCU, V64, kPolicySystem, L"NoSMHelp", L"HJPOL", POL),
    Absent(G1, HKCU, V64, kPolicySystem, L"NoDrives", L"HJPOL", POL),
    Absent(G1, HKCU, V64, kPolicySystem, L"ForceClassicControlPanel", L"HJPOL", POL),
    Absent(G1, HKCU, V64, kPolicySystem, L"NoDesktop", L"HJPOL", POL),
    Absent(G1, HKLM, V64, kPolicySystem, L"DisableTaskMgr", L"HJPOL", POL),
    Absent(G1, HKLM, V64, kPolicySystem, L"DisableRegistryTools", L"HJPOL", POL),
    Absent(G1, HKLM, V64, kPolicySystem, L"DisableCMD", L"HJPOL", POL),
    Absent(G1, HKLM, V64, kPolicySystem, L"NoFolderOptions", L"HJPOL", POL),
    Absent(G1, HKLM, V64, kPolicySystem, L"DisallowRun", L"HJPOL", POL),
    Absent(G1, HKLM, V64, kPolicySystem, L"NoSMHelp", L"HJPOL", POL),
    Absent(G1, HKLM, V64, kPolicySystem, L"NoDrives", L"HJPOL", POL),
    Absent(G1, HKLM, V64, kPolicySystem, L"ForceClassicControlPanel", L"HJPOL", POL),
    Absent(G1, HKLM, V64, kPolicySystem, L"NoDesktop", L"HJPOL", POL),
    Dword(G1, HKLM, V64, kPolicySystem, L"ConsentPromptBehaviorAdmin", L"HJ", HJ, 0, 2),
    Dword(G1, HKLM, V64, kPolicySystem, L"ConsentPromptBehaviorUser", L"HJ", HJ, 0, 1),
    Absent(G1, HKLM, V32, kPolicySystem, L"DisableTaskMgr", L"HJPOL", POL),
    Absent(G1, HKLM, V32, kPolicySystem, L"DisableRegistryTools", L"HJPOL", POL),
    Absent(G1, HKLM, V32, kPolicySystem, L"DisableCMD", L"HJPOL", POL),
    Absent(G1, HKLM, V32, kPolicySystem, L"NoFolderOptions", L"HJPOL", POL),
    Absent(G1, HKLM, V32, kPolicySystem, L"DisallowRun", L"HJPOL", POL),
    Absent(G1, HKLM, V32, kPolicySystem, L"NoSMHelp", L"HJPOL", POL),
    Absent(G1, HKLM, V32, kPolicySystem, L"NoDrives", L"HJPOL", POL),
    Absent(G1, HKLM, V32, kPolicySystem, L"ForceClassicControlPanel", L"HJPOL", POL),
    Absent(G1, HKLM, V32, kPolicySystem, L"NoDesktop", L"HJPOL", POL),
    Dword(G1, HKLM, V32, kPolicySystem, L"ConsentPromptBehaviorAdmin", L"HJ", HJ, 0, 2),
    Dword(G1, HKLM, V32, kPolicySystem, L"ConsentPromptBehaviorUser", L"HJ", HJ, 0, 1),

    // Switched-off UAC, system restore and security notifications.
    Dword(G2, HKCU, V64, kInternetSettings, L"WarnOnHTTPSToHTTPRedirect", L"HJ", HJ, 0, 1),
    Dword(G2, HKCU, V64, kActiveDesktop, L"NoChangingWallPaper", L"HJ", HJ, 1, 0),
    Dword(G2, HKCU, V64, kSystemRestore, L"DisableSR", L"HJ", HJ, 1, 0),
    Dword(G2, HKCU, V64, kPolicySystem, L"EnableLUA", L"HJ", HJ, 0, 1),
    Dword(G2, HKCU, V64, kSecurityCenter, L"AntiVirusDisableNotify", L"HJ", HJ, 1, 0),
    Dword(G2, HKCU, V64, kSecurityCenter, L"FirewallDisableNotify", L"HJ", HJ, 1, 0),
    Dword(G2, HKCU, V64, kSecurityCenter, L"UpdatesDisableNotify", L"HJ", HJ, 1, 0),
    Dword(G2, HKLM, V64, kInternetSettings, L"WarnOnHTTPSToHTTPRedirect", L"HJ", HJ, 0, 1),
    Dword(G2, HKLM, V64, kActiveDesktop, L"NoChangingWallPaper", L"HJ", HJ, 1, 0),
    Dword(G2, HKLM, V64, kSystemRestore, L"DisableSR", L"HJ", HJ, 1, 0),
    Dword(G2, HKLM, V64, kPolicySystem, L"EnableLUA", L"HJ", HJ, 0, 1),
    Dword(G2, HKLM, V64, kSecurityCenter, L"AntiVirusDisableNotify", L"HJ", HJ, 1, 0),
    Dword(G2, HKLM, V64, kSecurityCenter, L"FirewallDisableNotify", L"HJ", HJ, 1, 0),
    Dword(G2, HKLM, V64, kSecurityCenter, L"UpdatesDisableNotify", L"HJ", HJ, 1, 0),
    Dword(G2, HKLM, V32, kInternetSettings, L"WarnOnHTTPSToHTTPRedirect", L"HJ", HJ, 0, 1),
    Dword(G2, HKLM, V32, kActiveDesktop, L"NoChangingWallPaper", L"HJ", HJ, 1, 0),
    Dword(G2, HKLM, V32, kSystemRestore, L"DisableSR", L"HJ", HJ, 1, 0),
    Dword(G2, HKLM, V32, kPolicySystem, L"EnableLUA", L"HJ", HJ, 0, 1),
    Dword(G2, HKLM, V32, kSecurityCenter, L"AntiVirusDisableNotify", L"HJ", HJ, 1, 0),
    Dword(G2, HKLM, V32, kSecurityCenter, L"FirewallDisableNotify", L"HJ", HJ, 1, 0),
    Dword(G2, HKLM, V32, kSecurityCenter, L"UpdatesDisableNotify", L"HJ", HJ, 1, 0),

    // Start-menu entries switched off.
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowMyComputer", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowSearch", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowMyDocs", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowRecentDocs", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowUser", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowMyPics", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowMyGames", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowMyMusic", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowControlPanel", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowDownloads", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowVideos", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowHelp", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowPrinters", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowRun", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_ShowSetProgramAccessAndDefaults", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKCU, V64, kAdvanced, L"Start_TrackProgs", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowMyComputer", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowSearch", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowMyDocs", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowRecentDocs", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowUser", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowMyPics", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowMyGames", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowMyMusic", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowControlPanel", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowDownloads", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowVideos", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowHelp", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowPrinters", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowRun", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_ShowSetProgramAccessAndDefaults", L"HJ SMENU", SMENU, 0, 1),
    Dword(G3, HKLM, V64, kAdvanced, L"Start_TrackProgs", L"HJ SMENU", SMENU, 0, 1),

    // Desktop icons hidden: documents, computer, recycle bin, for both start-menu styles.
    Dword(G4, HKCU, V64, kClassicIcons, kDocuments, L"HJ DESK", DESK, 1, 0),
    Dword(G4, HKCU, V64, kNewIcons, kDocuments, L"HJ DESK", DESK, 1, 0),
    Dword(G4, HKCU, V64, kClassicIcons, kComputer, L"HJ DESK", DESK, 1, 0),
    Dword(G4, HKCU, V64, kNewIcons, kComputer, L"HJ DESK", DESK, 1, 0),
    Dword(G4, HKCU, V64, kClassicIcons, kRecycleBin, L"HJ DESK", DESK, 1, 0),
    Dword(G4, HKCU, V64, kNewIcons, kRecycleBin, L"HJ DESK", DESK, 1, 0),
    Dword(G4, HKLM, V64, kClassicIcons, kDocuments, L"HJ DESK", DESK, 1, 0),
    Dword(G4, HKLM, V64, kNewIcons, kDocuments, L"HJ DESK", DESK, 1, 0),
    Dword(G4, HKLM, V64, kClassicIcons, kComputer, L"HJ DESK", DESK, 1, 0),
    Dword(G4, HKLM, V64, kNewIcons, kComputer, L"HJ DESK", DESK, 1, 0),
    Dword(G4, HKLM, V64, kClassicIcons, kRecycleBin, L"HJ DESK", DESK, 1, 0),
    Dword(G4, HKLM, V64, kNewIcons, kRecycleBin, L"HJ DESK", DESK, 1, 0),

    // Screen saver, COM servers and the WMI service library replaced by another file.
    Path(G5, L"SCREENSV", kCategoryScreenSaver, HKCU, L"Control Panel\\Desktop", L"SCRNSAVE.EXE", Sys(L"\\logon.scr")),
    Path(G5, L"HJ INPROC", kCategoryInprocServer, HKCR, L"CLSID\\{F3130CDB-AA52-4C3A-AB32-85FFC23AF9C1}\\InprocServer32",
         L"", Sys(L"\\wbem\\wbemess.dll")),
    Path(G5, L"HJ INPROC", kCategoryInprocServer, HKCR, L"CLSID\\{42aedc87-2188-41fd-b9a3-0c966feabec1}\\InprocServer32",
         L"", Sys(L"\\shell32.dll")),
    Path(G5, L"HJ INPROC", kCategoryInprocServer, HKCR, L"CLSID\\{fbeb8a05-beee-4442-804e-409d6c4515e9}\\InprocServer32",
         L"", Sys(L"\\shell32.dll")),
    Path(G5, L"HJ INPROC", kCategoryInprocServer, HKCR, L"CLSID\\{5839fca9-774d-42a1-acda-d6a79037f57f}\\InprocServer32",
         L"", Sys(L"\\wbem\\fastprox.dll")),
    Path(G5, L"HJ INPROC", kCategoryInprocServer, HKLM,
         L"SOFTWARE\\Classes\\CLSID\\{F3130CDB-AA52-4C3A-AB32-85FFC23AF9C1}\\InprocServer32", L"",
         Sys(L"\\wbem\\wbemess.dll")),
    Path(G5, L"HJ INPROC", kCategoryInprocServer, HKLM,
         L"SOFTWARE\\Classes\\CLSID\\{42aedc87-2188-41fd-b9a3-0c966feabec1}\\InprocServer32", L"",
         Sys(L"\\shell32.dll")),
    Path(G5, L"HJ INPROC", kCategoryInprocServer, HKLM,
         L"SOFTWARE\\Classes\\CLSID\\{fbeb8a05-beee-4442-804e-409d6c4515e9}\\InprocServer32", L"",
         Sys(L"\\shell32.dll")),
    Path(G5, L"HJ INPROC", kCategoryInprocServer, HKLM,
         L"SOFTWARE\\Classes\\CLSID\\{5839fca9-774d-42a1-acda-d6a79037f57f}\\InprocServer32", L"",
         Sys(L"\\wbem\\fastprox.dll")),
    Path(G5, L"HJ DLL", kCategoryServiceDll, HKLM, L"SYSTEM\\ControlSet001\\Services\\winmgmt\\Parameters",
         L"ServiceDll", Sys(L"\\wbem\\WMIsvc.dll")),
    Path(G5, L"HJ DLL", kCategoryServiceDll, HKLM, L"SYSTEM\\ControlSet002\\Services\\winmgmt\\Parameters",
         L"ServiceDll", Sys(L"\\wbem\\WMIsvc.dll")),
    Path(G5, L"HJ DLL", kCategoryServiceDll, HKLM, L"SYSTEM\\ControlSet003\\Services\\winmgmt\\Parameters",
         L"ServiceDll", Sys(L"\\wbem\\WMIsvc.dll")),

    // Executable open commands that start another program first, the .exe association, and the
    // browsers' start-menu commands.
    String(G6, HKCU, L"Software\\Classes\\pezfile\\shell\\open\\command", L"", L"SHELLSPWN", SPAWN, kOpenCommand),
    String(G6, HKCU, L"Software\\Classes\\.exe\\shell\\open\\command", L"", L"SHELLSPWN", SPAWN, kOpenCommand),
    String(G6, HKCU, L"Software\\Classes\\exefile\\shell\\open\\command", L"", L"SHELLSPWN", SPAWN, kOpenCommand),
    StringAllUsers(G6, L"Software\\Classes\\pezfile\\shell\\open\\command", L"", L"SHELLSPWN", SPAWN, kOpenCommand),
    StringAllUsers(G6, L"Software\\Classes\\.exe\\shell\\open\\command", L"", L"SHELLSPWN", SPAWN, kOpenCommand),
    StringAllUsers(G6, L"Software\\Classes\\exefile\\shell\\open\\command", L"", L"SHELLSPWN", SPAWN, kOpenCommand),
    String(G6, HKLM, L"Software\\Classes\\pezfile\\shell\\open\\command", L"", L"SHELLSPWN", SPAWN, kOpenCommand),
    String(G6, HKLM, L"Software\\Classes\\.exe\\shell\\open\\command", L"", L"SHELLSPWN", SPAWN, kOpenCommand),
    String(G6, HKLM, L"Software\\Classes\\exefile\\shell\\open\\command", L"", L"SHELLSPWN", SPAWN, kOpenCommand),
    String(G6, HKCR, L"exefile\\shell\\open\\command", L"", L"SHELLSPWN", SPAWN, kOpenCommand),
    String(G6, HKCR, L".exe\\shell\\open\\command", L"", L"SHELLSPWN", SPAWN, kOpenCommand),
    String(G6, HKCR, L".exe", L"", L"FILEASSO", kCategoryFileAssociation, L"exefile"),
    Browser(L"Software\\Clients\\StartMenuInternet\\FIREFOX.EXE\\shell\\open\\command", L"firefox.exe", L"firefox"),
    Browser(L"Software\\Clients\\StartMenuInternet\\FIREFOX.EXE\\shell\\safemode\\command", L"firefox.exe",
            L"firefox"),
    Browser(L"Software\\Clients\\StartMenuInternet\\IEXPLORE.EXE\\shell\\open\\command", L"iexplore.exe",
            L"internet explorer"),
    Browser(L"Software\\Clients\\StartMenuInternet\\Opera.exe\\shell\\open\\command", L"opera.exe", L"opera"),

    // The executable open command deleted outright.
    Missing(HKCR, L"exefile\\shell\\open\\command", L"", kOpenCommand),

    // The safe-mode shell replaced.
    String(G8, HKLM, L"SYSTEM\\ControlSet001\\Control\\SafeBoot", L"AlternateShell", L"SAFEBOOT", kCategorySafeBoot,
           L"cmd.exe"),
    String(G8, HKLM, L"SYSTEM\\ControlSet002\\Control\\SafeBoot", L"AlternateShell", L"SAFEBOOT", kCategorySafeBoot,
           L"cmd.exe"),
    String(G8, HKLM, L"SYSTEM\\ControlSet003\\Control\\SafeBoot", L"AlternateShell", L"SAFEBOOT", kCategorySafeBoot,
           L"cmd.exe"),

    // Commands the command processor runs at every start: the machine's is emptied, the user's goes.
    String(G9, HKLM, kCommandProcessor, L"AutoRun", L"HJ", HJ, L""),
    Absent(G9, HKCU, V64, kCommandProcessor, L"AutoRun", L"HJ", HJ),

    // The WMI core's server, and libraries loaded into every program.
    Accepted(G10, L"HJWBEM", kCategoryWbem, HKCR, L"CLSID\\{4FA18276-912A-11D1-AD9B-00C04FD8FDFF}\\InprocServer32",
             L"", Sys(L"\\wbem\\wbemcore.dll"), Text(L"%systemroot%\\system32\\wbem\\wbemcore.dll"),
             Text(L"%system%\\wbem\\wbemcore.dll")),
    Path(G10, L"APPINIT", kCategoryDllLoading, HKLM, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
         L"AppInit_DLLs", Text(L"")),
    Path(G10, L"APPCERT", kCategoryDllLoading, HKLM,
         L"SYSTEM\\ControlSet001\\Control\\Session Manager\\AppCertDlls", L"AppSecDll", Text(L"")),
    Path(G10, L"APPCERT", kCategoryDllLoading, HKLM,
         L"SYSTEM\\ControlSet002\\Control\\Session Manager\\AppCertDlls", L"AppSecDll", Text(L"")),
    Path(G10, L"APPCERT", kCategoryDllLoading, HKLM,
         L"SYSTEM\\ControlSet003\\Control\\Session Manager\\AppCertDlls", L"AppSecDll", Text(L"")),

    // Lists of COM objects the shell and the browser load.
    GuidList(HKLM, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ShellServiceObjectDelayLoad", 1,
             kCategoryGuidValueList),
    GuidList(HKLM, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SharedTaskScheduler", 0,
             kCategoryGuidValueList),
    GuidList(HKLM, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects", 2,
             kCategoryGuidSubkeyList),
    GuidList(HKCU, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats", 2, kCategoryGuidSubkeyList),

    // Run values and services hidden from the registry functions.
    Hidden(HKCU, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"RUN", kCategoryHiddenRun),
    Hidden(HKLM, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"RUN", kCategoryHiddenRun),
    Hidden(HKLM, L"SYSTEM\\ControlSet001\\Services", L"SERVICES", kCategoryHiddenService),
    Hidden(HKLM, L"SYSTEM\\ControlSet002\\Services", L"SERVICES", kCategoryHiddenService),
    Hidden(HKLM, L"SYSTEM\\ControlSet003\\Services", L"SERVICES", kCategoryHiddenService),
};

}  // namespace

// The span points at the table itself and copies nothing. The table lives as long as the program,
// so callers may keep the span, and its rows cannot be changed through it. They come in the order
// written above, with the rows of a group side by side.
std::span<const BuiltinRow> BuiltinCheckRows() { return kRows; }
