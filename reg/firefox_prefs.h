#pragma once
// A Firefox profile's prefs.js as the proxy check reads and rewrites it: lines of 8-bit text, each
// a user_pref("name", value); call. Portable, so that any bytes a profile holds are tested here.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The lines of the file: split at each line feed, a carriage return before it dropped; a last line
// without a line feed counts, an empty file has none.
std::vector<std::string> PrefsLines(const std::string& bytes);

// The value of a pref line: the text between the first "(" and the last ")", after its first
// comma; within double quotes the text between the first and the last of them, else with blanks
// trimmed. Empty without both parentheses or without a comma.
// Example: user_pref("network.proxy.http", "10.0.0.1"); -> 10.0.0.1
std::string PrefsLineValue(const std::string& line);

// The manual proxy of a profile: the lines that set its address, port and type (the last of each),
// and whether the type is 1 (manual proxy, in use).
struct FirefoxProxy {
  std::optional<std::size_t> address_line;
  std::optional<std::size_t> port_line;
  std::optional<std::size_t> type_line;
  std::string address;
  std::string port;
  bool active = false;
};

FirefoxProxy FindFirefoxProxy(const std::vector<std::string>& lines);

// The file without the proxy's address, port and type lines, every kept line ended by a line feed.
std::string PrefsWithoutProxy(const std::vector<std::string>& lines, const FirefoxProxy& proxy);
