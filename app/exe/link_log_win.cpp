#include "app/exe/link_log_win.h"

#include <windows.h>

#include <string>

#include "platform/open_link_win.h"
#include "platform/text.h"

namespace {

wchar_t g_log_path[MAX_PATH] = {};

// Appends under a share mode that lets a test read the file while the program runs; a failed write
// only loses the record (the test then misses the address and says so).
void RecordLink(const std::wstring& url) {
  HANDLE file = CreateFileW(g_log_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = to_utf8(url) + "\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

void UseTestLinkLog() {
  DWORD length = GetEnvironmentVariableW(L"OX_TEST_LINK_LOG", g_log_path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  SetLinkOpener(RecordLink);
}
