// Any bytes as a HOSTS file: the shown text has at most 20 lines and "[...]", and the reset content
// holds only comment lines and ends with the default line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/hosts_text.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::wstring shown = HostsShownText(SplitTextLines(bytes));
  std::size_t lines = 0;
  for (wchar_t c : shown) lines += c == L'\n' ? 1 : 0;
  if (lines > kHostsShownLines + 1) std::abort();
  if (!shown.empty() && shown.back() != L'\n') std::abort();

  std::string content = HostsResetContent(bytes);
  const std::string_view last = kHostsDefaultLine;
  if (content.size() < last.size() || content.compare(content.size() - last.size(), last.size(), last) != 0) {
    std::abort();
  }
  std::string_view kept = std::string_view(content).substr(0, content.size() - last.size());
  if (kept.substr(0, 3) == "\xEF\xBB\xBF") kept.remove_prefix(3);
  while (!kept.empty()) {
    std::size_t end = kept.find('\n');
    if (end == std::string_view::npos) std::abort();  // every kept line ends with a line feed
    std::string_view line = kept.substr(0, end);
    std::size_t at = line.find_first_not_of(" \t\r");
    if (at == std::string_view::npos || line[at] != '#') std::abort();
    kept.remove_prefix(end + 1);
  }
  const std::string disk = WithCrLf(content);
  if (disk.size() < content.size()) std::abort();
  return 0;
}
