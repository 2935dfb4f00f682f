#pragma once
// The logon values of the shell checks ("shell", "load", "userinit") and what a flagged one
// becomes, in the live registry and in another installation's hives alike. Portable.
#include <cstdint>
#include <string>

// Whether a value is one the shell checks judge: "shell", "load" or "userinit", any case.
bool IsShellValueName(const std::wstring& value_name);

// What a flagged logon value becomes.
enum class ShellValueAction { kNone, kRemove, kReplace };
struct ShellValueFix {
  ShellValueAction action = ShellValueAction::kNone;
  std::wstring replacement;  // for kReplace, without its NUL
};

// A user's value and any "load" value are deleted (Windows logs on without them); the machine's
// "shell" becomes "Explorer.exe" and its "userinit" the system folder + "\userinit.exe," (with the
// comma) in the 64-bit view or "userinit.exe" in the 32-bit view (Windows cannot log on without
// them). Any other root: nothing.
ShellValueFix DecideShellValueFix(bool machine, bool user, const std::wstring& value_name, std::uint32_t view,
                                  const std::wstring& system_folder);
