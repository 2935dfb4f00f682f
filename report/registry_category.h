#pragma once
// The category of a registry finding: which scanner or built-in check made it. The numbers are
// stored in every RegistryEntry and choose the report's line format; they never change.
#include <cstdint>

enum RegistryCategory : std::uint32_t {
  kCategoryRun = 0,                  // "RUN", the Run-family keys
  kCategoryShell = 1,                // "SHELL", shell, userinit, load
  kCategoryService = 2,              // "Services"
  kCategoryTask = 3,                 // "TASK", scheduled tasks
  kCategoryStartupProgram = 4,       // "STARTUP", a program in a startup folder
  kCategoryStartupShortcut = 5,      // "STARTUP", a shortcut in a startup folder
  kCategoryProxyIe = 6,              // "PROXY IE": always removed in Delete mode
  kCategoryProxyFirefox = 7,         // "PROXY FF": always removed in Delete mode
  kCategoryDns = 8,                  // "DNS": always removed in Delete mode
  kCategoryIfeo = 9,                 // "IFEO", a debugger set for a program
  kCategoryPolicy = 10,              // "HJPOL"
  kCategoryHijack = 11,              // "HJ", security settings and command-processor auto-runs
  kCategoryStartMenu = 12,           // "HJ SMENU"
  kCategoryDesktopIcon = 13,         // "HJ DESK"
  kCategoryWallpaper = 14,           // "WALLP"
  kCategoryScreenSaver = 15,         // "SCREENSV"
  kCategoryHostsPath = 16,           // "HOSTS", the Tcpip DataBasePath naming another folder
  kCategoryInprocServer = 17,        // "HJ INPROC"
  kCategoryShellSpawn = 18,          // "SHELLSPWN"
  kCategoryFileAssociation = 19,     // "FILEASSO"
  kCategoryMissingValue = 20,        // "MISSVAL"
  kCategoryMissingKey = 21,          // "MISSKEY"
  kCategorySafeBoot = 22,            // "SAFEBOOT"
  kCategoryWbem = 23,                // "HJWBEM"
  kCategoryDllLoading = 24,          // "APPINIT", "APPCERT"
  kCategoryGuidValueList = 0x1A,     // "GUIDDATA", GUIDs in value names or data
  kCategoryGuidSubkeyList = 0x1B,    // "GUIDDATA", GUIDs as subkey names
  kCategoryHiddenRun = 0x1C,         // a Run value hidden from the registry functions
  kCategoryHiddenService = 0x1D,     // a service key hidden or locked, removed through its hive
  kCategoryExternalRun = 0x1E,       // "RUN" in another installation's hive
  kCategoryExternalShell = 0x1F,     // "SHELL" in another installation's hive
  kCategoryOldShortLine = 32,        // printed in the short line form; no scanner makes it today
  kCategoryServiceDll = 33,          // "HJ DLL", the WMI service's library
  kCategoryExternalServiceDll = 0x22,  // "HJ DLL" in another installation's hive
};

// Proxy and DNS entries go whether or not their row was left checked: a half-removed proxy or DNS
// setting leaves the machine without network. The HOSTS path is changed only by the HOSTS reset,
// which the user asks for by its own button: a check box of an earlier Scan does not stop it.
inline bool IsAlwaysRemovedCategory(std::uint32_t category) {
  return category == kCategoryProxyIe || category == kCategoryProxyFirefox || category == kCategoryDns ||
         category == kCategoryHostsPath;
}
