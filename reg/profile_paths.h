#pragma once
// Where a user's own folders lie when an item belongs to another profile than the scanning user's.
// Portable: the decisions are text.
#include <string>

// `folder` moved from the scanning user's profile `own` into `other`: "C:\Users\Tom\AppData\Roaming"
// with own "C:\Users\Tom" and other "C:\Users\Ann" gives "C:\Users\Ann\AppData\Roaming"; the profile
// itself gives `other`; a folder outside `own` ("C:\Windows", "C:\Users\Tomas") is returned as it is.
std::wstring FolderInProfile(const std::wstring& folder, const std::wstring& own, const std::wstring& other);

// The profile folder under `profiles` that `path` lies in ("C:\Users\Ann" for
// "C:\Users\Ann\AppData\Local\x.exe"), letter case ignored; empty when the path is not inside a
// profile folder or lies in `own`.
std::wstring OtherProfileOf(const std::wstring& path, const std::wstring& profiles, const std::wstring& own);
