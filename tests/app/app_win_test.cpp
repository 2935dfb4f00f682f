// The start-up pieces that run in-process under Wine: switches, texts, the run marker, the log file.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/app_context_win.h"
#include "app/global_init_win.h"
#include "platform/error_text_win.h"
#include "platform/string_table_win.h"
#include "tests/support/app_driver_win.h"

namespace {

TEST(Switches, ParsedCaseInsensitivelyAndOthersIgnored) {
  struct Case {
    const wchar_t* command_line;
    bool no_driver;
    bool no_kill;
  };
  // A switch is a whole word after a single '-', in either case. The row with "/nodriver", a bare
  // word, "-nodriverx" and "--nokill" holds four near misses, and none may set a flag.
  const Case cases[] = {
      {L"Ostrivex.exe", false, false},
      {L"Ostrivex.exe -nodriver", true, false},
      {L"Ostrivex.exe -NODRIVER", true, false},
      {L"\"C:\\a b\\Ostrivex.exe\" -NoKill", false, true},
      {L"Ostrivex.exe -nokill -nodriver", true, true},
      {L"Ostrivex.exe /nodriver nodriver -nodriverx --nokill", false, false},
      {L"-nodriver", false, false},  // the program name itself is never a switch
  };
  for (const Case& c : cases) {
    AppContext context;
    ParseSwitches(context, c.command_line);
    // The length of the command line is printed on failure to tell which row it was.
    EXPECT_EQ(context.no_driver, c.no_driver) << std::wstring(c.command_line).size();
    EXPECT_EQ(context.no_kill, c.no_kill) << std::wstring(c.command_line).size();
  }
}

// Loads texts by number and language id. Choice 2 maps to 1033 and choice 1 to 12, as the
// LanguageTable test checks, so the two tables can be compared without depending on the language
// of the machine.
TEST(Texts, ChosenLanguageIsAskedForExplicitly) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  EXPECT_EQ(load_text(self, 362, LanguageIdForChoice(2)), L"FOUND");
  EXPECT_EQ(load_text(self, 339, LanguageIdForChoice(2)),
            L"Oops! The program has crashed. Please restart it to generate\na debug log.");
  std::wstring french = load_text(self, 362, LanguageIdForChoice(1));
  EXPECT_FALSE(french.empty());
  EXPECT_NE(french, L"FOUND");
  EXPECT_EQ(load_text(self, 101, LanguageIdForChoice(1)), L"Ostrivex");
  EXPECT_EQ(load_text(self, 109, LanguageIdForChoice(2)), L"OSTRIVEXV8");
  // A language without tables (Japanese: the program carries none) falls back to the platform's
  // choice, never to nothing.
  constexpr std::uint16_t kJapanese = 1041;
  // String resources (type 6) are stored in blocks of 16, numbered from 1: text 362 is in block
  // 362 / 16 + 1 = 23. If that block existed in Japanese, the comparisons below would not exercise
  // the fallback.
  ASSERT_EQ(FindResourceExW(self, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(362 / 16 + 1), kJapanese), nullptr)
      << "the fallback case needs a language without a table";
  const std::wstring platform_choice = load_text(self, 362, 0);
  EXPECT_FALSE(platform_choice.empty());
  EXPECT_EQ(load_text(self, 362, kJapanese), platform_choice);
  EXPECT_EQ(load_text(self, 339, kJapanese), load_text(self, 339, 0));
  // An id that no table holds gives an empty string, not an error.
  EXPECT_EQ(load_text(self, 9999, LanguageIdForChoice(2)), L"");
  // Every id of the status vocabulary exists in both tables.
  for (std::uint32_t id = 200; id <= 396; ++id) {
    EXPECT_FALSE(load_text(self, id, 1033).empty()) << id;
    EXPECT_FALSE(load_text(self, id, 12).empty()) << id;
  }
}

TEST(Texts, LanguageTable) {
  // Indexed by the choice. Choice 0 and those past the last language, from 15 up to the largest
  // 32-bit value, give 0, which leaves the language to the platform.
  const std::uint16_t expected[] = {0, 12, 1033, 1029, 1031, 1032, 1046, 1051, 1028, 1043, 1034, 1049, 1045, 1040, 1042, 0};
  for (std::uint32_t choice = 0; choice < 16; ++choice) EXPECT_EQ(LanguageIdForChoice(choice), expected[choice]) << choice;
  EXPECT_EQ(LanguageIdForChoice(0xFFFFFFFFu), 0);
}

// The result tells whether the marker file was there before the call. The first call returns false
// but creates it, so the second returns true; the order of these lines matters.
TEST(RunMarker, FirstRunCreatesItTheNextSeesIt) {
  std::wstring temp = FreshFolder(L"marker");
  EXPECT_FALSE(TestRunMarker(temp));
  EXPECT_TRUE(FileExists(temp + L"\\OX_Mtx"));
  EXPECT_TRUE(TestRunMarker(temp));
  // A TEMP folder that does not exist: the log stays off.
  EXPECT_FALSE(TestRunMarker(temp + L"\\missing"));
}

TEST(DebugLogFile, EnabledLogAppendsStampedUtf8Lines) {
  std::wstring folder = FreshFolder(L"log");
  DebugLog log;
  log.path = folder + L"\\debug.log";
  log.start_tick = GetTickCount();
  log.enabled = false;
  log.Write(L"nothing");
  EXPECT_FALSE(FileExists(log.path)) << "a disabled log creates no file";

  log.enabled = true;
  log.Write(L"Mutex Created : 0x%x", 420);
  // The accented letter is outside ASCII, so it survives the reading back only if the file was
  // written as UTF-8.
  log.Write(L"[Reg] %s", L"HKLM\\Software\\Caf\u00e9");
  std::vector<std::wstring> lines = ReadUtf8Lines(log.path);
  ASSERT_EQ(lines.size(), 2u);
  // The stamp takes 13 characters, from '[' at index 0 to the tab at index 12. The size is
  // asserted first because the indexing and substr(13) below depend on it.
  ASSERT_GE(lines[0].size(), 13u);
  EXPECT_EQ(lines[0][0], L'[');
  EXPECT_EQ(lines[0][12], L'\t');
  // 420 is 1 * 256 + 10 * 16 + 4, hence 0x1a4.
  EXPECT_EQ(lines[0].substr(13), L"Mutex Created : 0x1a4");
  EXPECT_EQ(lines[1].substr(13), L"[Reg] HKLM\\Software\\Caf\u00e9");

  // A log whose folder is gone drops the line silently.
  log.path = folder + L"\\missing\\debug.log";
  // Write returns true even though the line is lost, so its result does not tell whether anything
  // reached the file.
  EXPECT_TRUE(log.Write(L"lost"));
  EXPECT_FALSE(FileExists(log.path));
}

TEST(ErrorTexts, SystemMessageOrUnknown) {
  std::wstring denied = ErrorText(ERROR_ACCESS_DENIED);
  // rfind with position 0 can match only at the start, which makes this a prefix test. The prefix
  // is 6 characters long, so the size check below proves that a message follows it.
  EXPECT_EQ(denied.rfind(L"[0x5] ", 0), 0u);
  EXPECT_GT(denied.size(), 6u);
  // A code the system has no message for still shows its number, followed by a fixed text.
  EXPECT_EQ(ErrorText(0x2fffffffu), L"[0x2fffffff] Unknown error");
}

}  // namespace
