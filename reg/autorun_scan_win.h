#pragma once
// The autorun-key scanner: every value of a Run-family key is judged by the classification, and
// the malicious ones go through the flagged-entry flow.
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "detect/scan_context_win.h"
#include "platform/string_ids.h"

// The Run-family keys in the order they are scanned, each with the status text shown while it is.
// RunService and RunServiceOnce are spelled as the old systems wrote them.
struct RunKeyPath {
  std::uint32_t status_id;
  const wchar_t* path;
};
inline constexpr std::array<RunKeyPath, 6> kRunKeyPaths = {{
    {kTextSearchingRun, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {kTextSearchingRunOnce, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {kTextSearchingRunService, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunService"},
    {kTextSearchingRunOnceEx, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
    {kTextSearchingRunServiceEx, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunServiceOnce"},
    {kTextSearchingExplorerRun, L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run"},
}};

// Judges every value of root\key_path in one view. A key that cannot be opened or read is logged
// with both statuses and skipped. `user_label` is the HKEY_USERS subkey the key was reached
// through, else empty.
void ScanRunKey(HKEY root, const std::wstring& key_path, const std::wstring& user_label, std::uint32_t view,
                const std::wstring& tag, std::uint32_t category, ScanContext& scan);

// ScanRunKey for the key under every subkey of HKEY_USERS (64-bit view, tag "RUN", kCategoryRun).
// No subkey is skipped: the default user, the service accounts and the classes keys are visited too.
void ScanRunKeyAllUsers(const std::wstring& key_path, ScanContext& scan);
