#pragma once
// Judging another user's items as that user's: what the lists and rules say of the user's folders
// (a file-sync client white-listed in the user's application data, the rule on programs there)
// means the owning profile's folders, not those of whoever runs the scan.
#include <string>

#include "db/pattern_lists.h"
#include "detect/scan_context_win.h"
#include "platform/system_info.h"

// A scan context whose user folders are another profile's; the lists' path macros are that
// profile's while the view lives and the scanning user's again afterwards.
struct ProfileView {
  SystemInfo system;
  ScanContext scan;
  PatternLists* lists = nullptr;
  PathMacros saved_macros;

  ProfileView(const ScanContext& base, const std::wstring& profile);
  ~ProfileView();
  ProfileView(const ProfileView&) = delete;
  ProfileView& operator=(const ProfileView&) = delete;
};

// The folder that holds the profiles ("C:\Users"); empty when the system does not say.
std::wstring ProfilesFolder();

// The profile folder of a user's SID from the machine's profile list; empty when it has none.
std::wstring ProfileOfUser(const std::wstring& sid);
