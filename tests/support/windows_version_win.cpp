/*
 * Lets a test program run one of its own tests under another Windows version. CopyRunningAs copies
 * a program under a new name and ties a Wine version setting to that name. RunTestAs does this for
 * the running test program, starts the copy with a filter for one test, and judges the result by
 * its XML report and then by its exit code.
 */
#include "tests/support/windows_version_win.h"

#include <cwchar>

#include "platform/text.h"
#include "tests/support/app_driver_win.h"

std::wstring CopyRunningAs(const std::wstring& program, const std::wstring& folder, const std::wstring& version) {
  // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole string is taken
  // as the name.
  std::wstring name = program.substr(program.find_last_of(L"\\/") + 1);
  // C:\app\tool.exe with version "winxp" becomes tool, then tool-winxp.exe. The extension is
  // matched in any case.
  if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) name.resize(name.size() - 4);
  name += L"-" + version + L".exe";
  const std::wstring copy = folder + L"\\" + name;
  if (!CopyFileW(program.c_str(), copy.c_str(), FALSE)) return {};
  HKEY key = nullptr;
  // Wine looks the setting up by file name alone, without the folder, so the name must differ from
  // the original's.
  const std::wstring path = L"Software\\Wine\\AppDefaults\\" + name;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return {};
  }
  const LONG set = RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                                  static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return set == ERROR_SUCCESS ? copy : std::wstring();
}

bool RunTestAs(const std::wstring& version, const std::wstring& test_name,
               const std::vector<std::pair<std::wstring, std::wstring>>& environment, std::string& why) {
  // The test programs run from the build folder, which the prefix cannot see: the harness puts a
  // copy of the test programs that use this beside the program under test.
  wchar_t self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A return value equal to the buffer size means that the path was cut off.
  if (length == 0 || length >= MAX_PATH) {
    why = "this program's own path is unknown";
    return false;
  }
  const std::wstring own_name = std::wstring(self).substr(std::wstring(self).find_last_of(L"\\/") + 1);
  const std::wstring folder = FreshFolder(L"as-" + version);
  const std::wstring copy = CopyRunningAs(AppPath(own_name.c_str()), folder, version);
  if (copy.empty()) {
    why = "no copy of " + to_utf8(AppPath(own_name.c_str())) + " running as " + to_utf8(version) +
          " (is it among the programs that wine.setup copies?)";
    return false;
  }
  const std::wstring results = folder + L"\\results.xml";
  RunningApp run = StartApp({copy,
                             L"--gtest_also_run_disabled_tests --gtest_filter=" + test_name +
                                 L" --gtest_output=xml:" + results,
                             folder, environment});
  if (!run.started) {
    why = "the copy did not start";
    return false;
  }
  const DWORD code = WaitForExit(run, 120000);
  // Stopped before the report is read, whether it ended by itself or ran out of its 120 seconds.
  StopApp(run);
  const std::string xml = ReadFileBytes(results);
  // Checked before the exit code: a filter that matches no test ends with code 0 and would pass
  // for success.
  if (xml.find("tests=\"1\"") == std::string::npos) {
    why = "the copy ran no test named " + to_utf8(test_name) + " (exit code " + std::to_string(code) + ")\n" + xml;
    return false;
  }
  if (code != 0) {
    why = "as " + to_utf8(version) + ":\n" + xml;
    return false;
  }
  return true;
}
