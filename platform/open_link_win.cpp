/*
 * Sends an address to the installed opener or, without one, to the shell.
 */
#include "platform/open_link_win.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>

namespace {

std::atomic<LinkOpener> g_opener{nullptr};

}  // namespace

void SetLinkOpener(LinkOpener opener) { g_opener.store(opener); }

void OpenLink(const std::wstring& url) {
  // Loaded once, so a concurrent SetLinkOpener(nullptr) cannot null the pointer between test and
  // call.
  if (LinkOpener opener = g_opener.load()) {
    opener(url);
    return;
  }
  ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
