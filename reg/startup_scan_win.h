#pragma once
// Scheduled tasks and startup folders: what starts without a registry value of its own. Findings
// are registry entries ("TASK", "STARTUP") beside the registry scanners' own.
#include <string>

#include "detect/scan_context_win.h"

// Every task of both task-scheduler interfaces (scan.tasks, else the system's).
void ScanTasks(ScanContext& scan);
// The startup folder of every profile under the profiles folder, labelled with the profile's name.
void ScanUserStartupFolders(ScanContext& scan);
// The all-users startup folder, labelled "Common".
void ScanCommonStartupFolder(ScanContext& scan);
// The shortcuts (.lnk), then the programs (.exe) of one startup folder; `label` names whose it is.
void ScanStartupFolder(const std::wstring& folder, const std::wstring& label, ScanContext& scan);
