/*
 * Cuts the bytes of a Firefox prefs.js into lines, finds those that set the manual proxy and
 * builds the text again without them. FirefoxProxy holds indexes into the vector it was searched
 * in, so PrefsWithoutProxy needs that same vector, with no line added or removed in between.
 */
#include "reg/firefox_prefs.h"

namespace {

bool Contains(const std::string& line, const char* key) { return line.find(key) != std::string::npos; }

std::string TrimBlanks(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

std::vector<std::string> PrefsLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // Past the line feed, or the end of the bytes: "a\r\nb" gives "a", then goes on at 3 with "b".
    // Empty lines are kept.
    std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
    if (end == std::string::npos) end = bytes.size();
    std::size_t length = end - start;
    if (length > 0 && bytes[start + length - 1] == '\r') --length;
    lines.push_back(bytes.substr(start, length));
    start = next;
  }
  return lines;
}

std::string PrefsLineValue(const std::string& line) {
  std::size_t open = line.find('(');
  // Searched from the end, so a ")" within the value does not cut it short.
  std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open) return {};
  std::string inside = line.substr(open + 1, close - open - 1);
  std::size_t comma = inside.find(',');
  if (comma == std::string::npos) return {};
  std::string value = inside.substr(comma + 1);
  std::size_t first_quote = value.find('"');
  // An unquoted value such as a number: user_pref("network.proxy.type", 1); leaves " 1" after the
  // comma, trimmed to "1".
  if (first_quote == std::string::npos) return TrimBlanks(value);
  std::size_t last_quote = value.rfind('"');
  // A single quote has no partner: everything after it is the value.
  if (last_quote == first_quote) return value.substr(first_quote + 1);
  return value.substr(first_quote + 1, last_quote - first_quote - 1);
}

FirefoxProxy FindFirefoxProxy(const std::vector<std::string>& lines) {
  FirefoxProxy proxy;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // With its quotes, the address key never matches the port key's longer name.
    if (Contains(line, "\"network.proxy.http\"")) {
      proxy.address = PrefsLineValue(line);
      proxy.address_line = i;
    } else if (Contains(line, "\"network.proxy.http_port\"")) {
      proxy.port = PrefsLineValue(line);
      proxy.port_line = i;
    } else if (Contains(line, "\"network.proxy.type\"")) {
      proxy.type_line = i;
      proxy.active = PrefsLineValue(line) == "1";
    }
  }
  return proxy;
}

std::string PrefsWithoutProxy(const std::vector<std::string>& lines, const FirefoxProxy& proxy) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A line that was not found is an empty optional, which equals no index, so nothing is dropped
    // for it.
    if (i == proxy.address_line || i == proxy.port_line || i == proxy.type_line) continue;
    out += lines[i];
    out += '\n';
  }
  return out;
}
