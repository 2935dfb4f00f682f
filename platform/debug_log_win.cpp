#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/debug_log.h"
#include "platform/error_text_win.h"

std::uint32_t CurrentTick() { return GetTickCount(); }

void DebugLog::AppendLine(const std::wstring& text) {
  std::uint32_t now = GetTickCount();
  // Binary, encoded here: the C runtime of Windows 2000 and XP knows no "ccs=" mode, and its text
  // stream would turn every character outside the code page into "?".
  FILE* file = _wfopen(path.c_str(), L"ab");
  if (file == nullptr) return;
  std::fseek(file, 0, SEEK_END);
  const std::string bytes = LogFileBytes(std::ftell(file) == 0, FormatLogStamp(now - start_tick), text);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::wstring ErrorText(std::uint32_t code) {
  wchar_t* message = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  wchar_t prefix[32];
  std::swprintf(prefix, 32, L"[0x%x] ", static_cast<unsigned>(code));
  std::wstring text = prefix;
  if (length == 0 || message == nullptr) {
    text += L"Unknown error";
  } else {
    text.append(message, length);
  }
  if (message != nullptr) LocalFree(message);
  return text;
}
