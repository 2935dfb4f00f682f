#pragma once
// Running a program as another Windows version than the prefix's. scripts/wine-harness.sh pins the
// prefix to Windows 7 SP1 (6.1.7601); Wine takes the version of one program from
// HKCU\Software\Wine\AppDefaults\<its file name>, value "Version". The helpers give that setting to
// a copy of the program under a name of its own, so that nothing else in the prefix changes.
// Versions are Wine's names: "win2k", "winxp", "winxp64", "win2003", "vista", "win8"; Wine 8's "win7"
// reports a server (Windows Server 2008 R2), so Windows 7 is the prefix's own version, unset.
// Only what Wine itself branches on follows the version (the version functions and a few
// behaviours), never the prefix's folder layout or registry.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// A copy of `program` in `folder`, named "<name>-<version>.exe", that runs as `version`; its full
// path, or empty when the copy or the setting could not be written.
std::wstring CopyRunningAs(const std::wstring& program, const std::wstring& folder, const std::wstring& version);

// Runs one test of this test program (a full gtest name; a DISABLED_ test runs too, so a test meant
// only for such a run stays out of the normal one) in a copy that runs as `version`. The copy is
// made from the one beside the program under test (OX_APP_DIR): the test program must be among
// those that wine.setup copies there (cmake/testing.cmake). Further environment variables are
// set for it; waits for its end. True when the test passed; otherwise false with the test's
// failures (or why it did not run) in `why`.
bool RunTestAs(const std::wstring& version, const std::wstring& test_name,
               const std::vector<std::pair<std::wstring, std::wstring>>& environment, std::string& why);
