// The log writer of the Linux build of the portable code: same line format, UTF-8 file.
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/debug_log.h"

namespace {

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  for (wchar_t wc : text) {
    auto c = static_cast<std::uint32_t>(wc);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::uint32_t CurrentTick() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

void DebugLog::AppendLine(const std::wstring& text) {
  std::uint32_t now = CurrentTick();
  FILE* file = std::fopen(ToUtf8(path).c_str(), "a");
  if (file == nullptr) return;
  std::string line = ToUtf8(FormatLogStamp(now - start_tick) + L"\t" + text + L"\n");
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}
