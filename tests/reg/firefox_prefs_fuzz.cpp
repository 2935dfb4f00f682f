// Any prefs.js bytes: lines without a line feed, values within their line, and a rewrite that keeps
// every line but the proxy's, each ended by one line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reg/firefox_prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = PrefsLines(bytes);
  std::size_t kept = 0;
  for (const std::string& line : lines) {
    if (line.find('\n') != std::string::npos) std::abort();
    if (PrefsLineValue(line).size() > line.size()) std::abort();
  }
  const FirefoxProxy proxy = FindFirefoxProxy(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != proxy.address_line && i != proxy.port_line && i != proxy.type_line) kept += lines[i].size() + 1;
  }
  if (PrefsWithoutProxy(lines, proxy).size() != kept) std::abort();
  return 0;
}
