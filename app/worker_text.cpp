/*
 * Checks and reshapes text for the worker threads with plain string work. PreviousRunPath strips
 * an optional prefix, cuts the line at its arrow and returns the path when both halves pass the
 * character check and the path is absolute; the other two functions prepare text for display.
 */
#include "app/worker_text.h"

namespace {

// Characters no Windows file name holds: control characters (a raw line break among them) and
// "<", which marks an escaped one in the log.
bool HasForbiddenCharacter(std::wstring_view text) {
  for (wchar_t c : text) {
    // 0x85, 0x2028 and 0x2029 are Unicode line breaks that lie outside the ASCII control range.
    if (c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    if (c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'*' || c == L'?') return true;
  }
  return false;
}

bool IsAbsolutePath(std::wstring_view path) {
  const bool drive = path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                     path[1] == L':' && path[2] == L'\\';
  const bool share = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
  return drive || share;
}

}  // namespace

std::optional<std::wstring> PreviousRunPath(std::wstring_view line) {
  for (std::wstring_view prefix : {std::wstring_view(L"REBOOT "), std::wstring_view(L"ERROR ")}) {
    if (line.substr(0, prefix.size()) == prefix) {
      line.remove_prefix(prefix.size());
      break;
    }
  }
  if (line.empty() || line.front() != L'[') return std::nullopt;
  // In "[x.vir] -> C:\a.exe" the arrow is found at 6, so the name is the 5 characters from 1 and
  // the path starts at 11. The "[" at 0 keeps the arrow at 1 or later, so arrow - 1 cannot wrap.
  const std::size_t arrow = line.find(L"] -> ");
  if (arrow == std::wstring_view::npos) return std::nullopt;
  const std::wstring_view name = line.substr(1, arrow - 1);
  const std::wstring_view path = line.substr(arrow + 5);
  if (name.empty() || HasForbiddenCharacter(name)) {
    return std::nullopt;
  }
  if (!IsAbsolutePath(path) || HasForbiddenCharacter(path)) return std::nullopt;
  return std::wstring(path);
}

std::wstring ToCrLf(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A feed that already follows "\r" is left alone: "a\nb\r\nc" becomes "a\r\nb\r\nc".
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out.push_back(L'\r');
    out.push_back(text[i]);
  }
  return out;
}

std::wstring StatusLine(const std::wstring& text, const wchar_t* ending) { return L"\n\t" + text + ending; }
