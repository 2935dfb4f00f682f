/*
 * Turns the HOSTS file into the short list shown to the user and into the bytes a reset writes.
 * The display side reads decoded wide lines, while the reset side filters raw bytes so that
 * comments are never re-encoded. Reset content is built with bare line feeds, and WithCrLf then
 * gives it Windows line ends.
 */
#include "files/hosts_text.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

template <typename Char>
bool IsBlank(Char c) {
  return c == Char(' ') || c == Char('\t') || c == Char('\r');
}

// The first character that is not a blank, or the end.
template <typename View>
std::size_t FirstNonBlank(View line) {
  std::size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) ++at;
  return at;
}

bool IsCommentBytes(std::string_view line) {
  std::size_t at = FirstNonBlank(line);
  return at < line.size() && line[at] == '#';
}

}  // namespace

bool IsInactiveHostsLine(std::wstring_view line) {
  std::size_t at = FirstNonBlank(line);
  return at == line.size() || line[at] == L'#';
}

std::wstring HostsShownText(const std::vector<std::wstring>& lines) {
  std::wstring text;
  std::size_t shown = 0;
  for (const std::wstring& line : lines) {
    if (IsInactiveHostsLine(line)) continue;
    // Tested only once another active line turns up, so exactly 20 lines get no "[...]".
    if (shown == kHostsShownLines) {
      text += L"[...]\n";
      break;
    }
    text += line + L"\n";
    ++shown;
  }
  return text;
}

std::string HostsResetContent(std::string_view bytes) {
  std::string content;
  // The mark comes off before the lines are split; left on, a comment in the first line would
  // start with 0xEF instead of "#" and be dropped.
  if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    content += kUtf8Mark;
    bytes.remove_prefix(kUtf8Mark.size());
  }
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsCommentBytes(line)) {
      content += line;
      content += '\n';
    }
    start = end + 1;
  }
  content += kHostsDefaultLine;
  return content;
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}
