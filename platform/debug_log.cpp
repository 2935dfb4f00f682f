#include "platform/debug_log.h"

#include <cwchar>

#include "platform/text.h"

namespace {

// Formats one converted value the way the standard formatter would, into a bounded buffer.
template <typename T>
void AppendFormatted(std::wstring& out, const wchar_t* conversion, T value) {
  wchar_t buffer[128];
  int written = std::swprintf(buffer, 128, conversion, value);
  if (written > 0) out.append(buffer, static_cast<std::size_t>(written));
}

}  // namespace

std::wstring FormatLogMessage(const wchar_t* format, std::va_list args) {
  std::wstring out;
  if (format == nullptr) return out;
  bool pending = false;
  for (const wchar_t* p = format; *p != L'\0'; ++p) {
    wchar_t c = *p;
    if (c == L'%') {
      pending = !pending;
      continue;
    }
    if (!pending) {
      out.push_back(c);
      continue;
    }
    switch (c) {
      case L's': {
        const wchar_t* text = va_arg(args, const wchar_t*);
        // A null string would crash the writer; the log must never take the program down.
        out.append(text != nullptr ? text : L"(null)");
        break;
      }
      case L'd':
        AppendFormatted(out, L"%d", va_arg(args, int));
        break;
      case L'i':
        AppendFormatted(out, L"%i", va_arg(args, int));
        break;
      case L'u':
        AppendFormatted(out, L"%u", va_arg(args, unsigned int));
        break;
      case L'x':
        AppendFormatted(out, L"%x", va_arg(args, unsigned int));
        break;
      case L'b':
        out.append((va_arg(args, unsigned int) & 0xFFu) != 0 ? L"Yes" : L"No");
        break;
      case L'f':
        AppendFormatted(out, L"%f", va_arg(args, double));
        break;
      default:
        // Not a conversion: the character is printed and the percent sign stays pending.
        out.push_back(c);
        continue;
    }
    pending = false;
  }
  return out;
}

std::wstring FormatLogStamp(std::uint32_t elapsed_ms) {
  std::uint32_t minutes = elapsed_ms / 60000u;
  std::uint32_t total_seconds = elapsed_ms / 1000u;
  std::uint32_t seconds = total_seconds - minutes * 60u;
  std::uint32_t millis = elapsed_ms - total_seconds * 1000u;
  wchar_t buffer[64];
  int written = std::swprintf(buffer, 64, L"[%02u:%02u:%04u]", minutes, seconds, millis);
  return written > 0 ? std::wstring(buffer, static_cast<std::size_t>(written)) : std::wstring();
}

std::string LogFileBytes(bool new_file, const std::wstring& stamp, const std::wstring& text) {
  std::string out = new_file ? std::string("\xEF\xBB\xBF") : std::string();
  // Every line feed stored as CR LF, as a text stream on Windows stores it.
  for (char c : to_utf8(stamp + L"\t" + text + L"\n")) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool DebugLog::Write(const wchar_t* format, ...) {
  if (!enabled) return true;
  std::va_list args;
  va_start(args, format);
  std::wstring message = FormatLogMessage(format, args);
  va_end(args);
  AppendLine(message);
  return true;
}
