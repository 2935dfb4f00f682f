#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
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

// A real log file in a throw-away folder: nothing at all while disabled, one stamped line per Write
// once enabled, appended, UTF-8; a log that cannot be opened drops the line and the caller goes on.
TEST(DebugLog, WritesOnlyWhenEnabledAndAppendsStampedLines) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("ox-debug-log-" + std::to_string(CurrentTick()) + "-" +
                                                       std::to_string(reinterpret_cast<std::uintptr_t>(&folder)));
  ASSERT_TRUE(fs::create_directory(folder));
  const fs::path file = folder / "debug.log";
  const auto read_all = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };

  DebugLog log;
  log.path = file.wstring();
  log.start_tick = CurrentTick();
  log.enabled = false;
  EXPECT_TRUE(log.Write(L"Has crashed before : %b", 1));
  EXPECT_FALSE(fs::exists(file)) << "a disabled log must not even create its file";

  log.enabled = true;
  EXPECT_TRUE(log.Write(L"Has crashed before : %b", 1));
  EXPECT_TRUE(log.Write(L"Mutex Created : 0x%x %s", 420, L"sv\u00e9"));
  const std::string text = read_all();
  // The Windows writer may lead with a byte-order mark and ends lines with CR LF.
  const std::regex expected(
      "(\xef\xbb\xbf)?"
      "\\[\\d{2}:\\d{2}:\\d{4}\\]\tHas crashed before : Yes\r?\n"
      "\\[\\d{2}:\\d{2}:\\d{4}\\]\tMutex Created : 0x1a4 sv\xc3\xa9\r?\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;

  DebugLog lost;
  lost.enabled = true;
  lost.path = (folder / "missing-folder" / "debug.log").wstring();
  EXPECT_TRUE(lost.Write(L"dropped"));
  EXPECT_FALSE(fs::exists(folder / "missing-folder"));
  EXPECT_EQ(read_all(), text) << "the other log is untouched";

  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

namespace {

// The bytes of one log line as the file holds them, encoded by the program itself.
TEST(DebugLogFile, LineBytesAreUtf8WithCrLf) {
  struct Case {
    bool new_file;
    const wchar_t* text;
    std::string bytes;
  };
  const Case cases[] = {
      {true, L"Start", "\xEF\xBB\xBF[00:00:0001]\tStart\r\n"},
      {false, L"Caf\u00e9 \u4e2d", "[00:00:0001]\tCaf\xC3\xA9 \xE4\xB8\xAD\r\n"},
      {false, L"two\nlines", "[00:00:0001]\ttwo\r\nlines\r\n"},
      {false, L"", "[00:00:0001]\t\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogFileBytes(c.new_file, L"[00:00:0001]", c.text), c.bytes);
}

}  // namespace
