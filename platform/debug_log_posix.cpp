// The log writer of the Linux build of the portable code: same line format, UTF-8 file.
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/debug_log.h"
#include "platform/text.h"

std::uint32_t CurrentTick() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

void DebugLog::AppendLine(const std::wstring& text) {
  std::uint32_t now = CurrentTick();
  FILE* file = std::fopen(to_utf8(path).c_str(), "a");
  if (file == nullptr) return;
  std::string line = to_utf8(FormatLogStamp(now - start_tick) + L"\t" + text + L"\n");
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}
