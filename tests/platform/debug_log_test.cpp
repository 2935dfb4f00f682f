#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "platform/debug_log.h"

namespace {

std::wstring Format(const wchar_t* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::wstring text = FormatLogMessage(format, args);
  va_end(args);
  return text;
}

TEST(DebugLogFormat, EveryConversion) {
  EXPECT_EQ(Format(L"name %s end", L"svchost.exe"), L"name svchost.exe end");
  EXPECT_EQ(Format(L"%d|%i|%u", -42, -7, 4000000000u), L"-42|-7|4000000000");
  EXPECT_EQ(Format(L"Mutex Created : 0x%x", 420), L"Mutex Created : 0x1a4");
  EXPECT_EQ(Format(L"Has crashed before : %b", 1), L"Has crashed before : Yes");
  EXPECT_EQ(Format(L"%b", 0), L"No");
  // Only the low byte decides.
  EXPECT_EQ(Format(L"%b", 0x100), L"No");
  EXPECT_EQ(Format(L"%f", 1.5), L"1.500000");
}

TEST(DebugLogFormat, PercentSignsAndWidths) {
  EXPECT_EQ(Format(L"100%% done"), L"100 done");
  // A width is not interpreted: its digits print and the letter still converts.
  EXPECT_EQ(Format(L"[%02x]", 10), L"[02a]");
  EXPECT_EQ(Format(L"trailing %"), L"trailing ");
  // An unknown letter prints itself and keeps the percent pending for the next letter.
  EXPECT_EQ(Format(L"%qd", 5), L"q5");
  EXPECT_EQ(Format(L"plain"), L"plain");
  EXPECT_EQ(Format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)");
}

TEST(DebugLogFormat, TimeStamps) {
  struct Case {
    std::uint32_t elapsed_ms;
    const wchar_t* stamp;
  };
  const Case cases[] = {
      {0, L"[00:00:0000]"},
      {75500, L"[01:15:0500]"},
      {59999, L"[00:59:0999]"},
      {3600000, L"[60:00:0000]"},
      {4294967295u, L"[71582:47:0295]"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLogStamp(c.elapsed_ms), c.stamp) << c.elapsed_ms;
}

TEST(DebugLog, DisabledWritesNothing) {
  DebugLog log;
  log.enabled = false;
  log.path = L"/nonexistent-folder-ox/debug.log";
  EXPECT_TRUE(log.Write(L"Has crashed before : %b", 1));
}

}  // namespace
