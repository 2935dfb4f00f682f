#pragma once
// The fixed table of registry values that rogue software sets or damages, in the groups the scan
// sequence places between its status texts.
#include "detect/scan_context_win.h"

void CheckPolicyRows(ScanContext& scan);          // "HJPOL", the UAC and security-notification rows, "HJ SMENU"
void CheckDesktopIconRows(ScanContext& scan);     // "HJ DESK"
void CheckPathRows(ScanContext& scan);            // "SCREENSV", "HJ INPROC", "HJ DLL"
void CheckShellSpawnRows(ScanContext& scan);      // "SHELLSPWN", "FILEASSO", the browsers' start commands
void CheckMissingKeyRow(ScanContext& scan);       // the executable open command
void CheckSafeBootRows(ScanContext& scan);        // "SAFEBOOT"
void CheckCommandProcessorRows(ScanContext& scan);  // the two command-processor "AutoRun" rows
void CheckDllLoadingRows(ScanContext& scan);      // "HJWBEM", "APPINIT", "APPCERT"
void CheckGuidRows(ScanContext& scan);            // "GUIDDATA"
void CheckHiddenKeyRows(ScanContext& scan);       // the hidden-key rows
