#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "db/signature_lookups.h"

void open_best_help_page(SignatureDb& db, const std::vector<std::uint32_t>& indexes) {
  std::wstring url = best_help_page_url(db, indexes);
  if (!url.empty()) ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
