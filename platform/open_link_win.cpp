#include "platform/open_link_win.h"

#include <windows.h>
#include <shellapi.h>

void OpenLink(const std::wstring& url) {
  ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
