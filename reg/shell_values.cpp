/*
 * Chooses, by case-insensitive name matching, what a flagged logon value turns into and hands the
 * choice back as data; nothing here reads or writes the registry.
 */
#include "reg/shell_values.h"

#include "platform/text.h"
#include "reg/reg_key.h"

bool IsShellValueName(const std::wstring& value_name) {
  return equal_ignoring_case(value_name, L"shell") || equal_ignoring_case(value_name, L"load") ||
         equal_ignoring_case(value_name, L"userinit");
}

ShellValueFix DecideShellValueFix(bool machine, bool user, const std::wstring& value_name, std::uint32_t view,
                                  const std::wstring& system_folder) {
  ShellValueFix fix;
  // Tested first, so a user's "shell" or "userinit" is removed too; the two replacing branches are
  // reached only when `user` is false.
  if (user || equal_ignoring_case(value_name, L"load")) {
    fix.action = ShellValueAction::kRemove;
  } else if (machine && equal_ignoring_case(value_name, L"shell")) {
    fix.action = ShellValueAction::kReplace;
    fix.replacement = L"Explorer.exe";
  } else if (machine && equal_ignoring_case(value_name, L"userinit")) {
    fix.action = ShellValueAction::kReplace;
    fix.replacement = view == kView32 ? std::wstring(L"userinit.exe") : system_folder + L"\\userinit.exe,";
  }
  return fix;
}
