#pragma once
// The fixed table of registry values that rogue software sets or damages, in the groups the scan
// sequence places between its status texts.
#include "app/app_context.h"

void CheckPolicyRows(WorkerParams& params);          // "HJPOL", the UAC and security-notification rows, "HJ SMENU"
void CheckDesktopIconRows(WorkerParams& params);     // "HJ DESK"
void CheckPathRows(WorkerParams& params);            // "SCREENSV", "HJ INPROC", "HJ DLL"
void CheckShellSpawnRows(WorkerParams& params);      // "SHELLSPWN", "FILEASSO", the browsers' start commands
void CheckMissingKeyRow(WorkerParams& params);       // the executable open command
void CheckSafeBootRows(WorkerParams& params);        // "SAFEBOOT"
void CheckCommandProcessorRows(WorkerParams& params);  // the two command-processor "AutoRun" rows
void CheckDllLoadingRows(WorkerParams& params);      // "HJWBEM", "APPINIT", "APPCERT"
void CheckGuidRows(WorkerParams& params);            // "GUIDDATA"
void CheckHiddenKeyRows(WorkerParams& params);       // the hidden-key rows
