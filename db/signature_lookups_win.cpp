/*
 * Hands the help URL found in the database to the browser.
 */
#include "db/signature_lookups.h"
#include "platform/open_link_win.h"

void open_best_help_page(SignatureDb& db, const std::vector<std::uint32_t>& indexes) {
  std::wstring url = best_help_page_url(db, indexes);
  // Empty when no family qualifies.
  if (!url.empty()) OpenLink(url);
}
