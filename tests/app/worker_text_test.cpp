// Text rules of the worker threads: earlier runs' quarantine log, line ends, status lines.
#include <gtest/gtest.h>

#include "app/worker_text.h"

namespace {

// An accepted row needs a bracketed name, the arrow and an absolute path, on a drive or a server
// share; a word such as REBOOT may precede the bracket. A line break anywhere, raw or escaped,
// rejects the whole row, since cutting or keeping the rest could yield a path that no single
// record named.
TEST(PreviousRunPath, TakesTheTextAfterTheArrow) {
  struct Case {
    const wchar_t* line;
    const wchar_t* path;  // null: no record
  };
  const Case cases[] = {
      {L"[x.vir] -> C:\\a.exe", L"C:\\a.exe"},
      {L"[1.vir] -> C:\\Program Files\\b c\\d.dll", L"C:\\Program Files\\b c\\d.dll"},
      {L"no arrow here", nullptr},
      {L"[x.vir] ->", nullptr},
      {L"[x.vir] -> ", nullptr},
      {L"[x.vir] -> a", nullptr},  // relative: no file of an earlier run
      {L"REBOOT [x.vir] -> C:\\a.exe", L"C:\\a.exe"},
      {L"ERROR [x.vir] -> C:\\a.exe", L"C:\\a.exe"},
      {L"[a[1].exe.vir] -> C:\\a[1].exe", L"C:\\a[1].exe"},
      {L"[x.vir] -> \\\\server\\share\\a.exe", L"\\\\server\\share\\a.exe"},
      {L"garbage -> C:\\a.exe", nullptr},
      {L"Time : 01/02/2026 -> C:\\a.exe", nullptr},
      {L"[x.vir] -> C:\\a.exe<0D><0A>[y.vir] -> C:\\Windows\\b.dll", nullptr},  // escaped line break
      {L"[x.vir] -> C:\\a.exe\r[y.vir] -> C:\\Windows\\b.dll", nullptr},      // raw carriage return
      {L"[x\n.vir] -> C:\\a.exe", nullptr},
      {L"->", nullptr},
      {L"", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::wstring> path = PreviousRunPath(c.line);
    std::wstring line = c.line;
    if (c.path == nullptr) {
      // Copying wide characters one by one into a narrow string is enough for the message, as the
      // rows are plain ASCII.
      EXPECT_FALSE(path.has_value()) << std::string(line.begin(), line.end());
    } else {
      // ASSERT leaves the test here, so the dereference below never meets an empty optional.
      ASSERT_TRUE(path.has_value()) << std::string(line.begin(), line.end());
      EXPECT_EQ(*path, c.path);
    }
  }
}

TEST(ToCrLf, LineFeedsBecomePairsOnce) {
  EXPECT_EQ(ToCrLf(L"a\nb\n"), L"a\r\nb\r\n");
  // An existing pair must stay as it is; replacing each line feed blindly would give \r\r\n.
  EXPECT_EQ(ToCrLf(L"a\r\nb"), L"a\r\nb");
  EXPECT_EQ(ToCrLf(L"\n\n"), L"\r\n\r\n");
  EXPECT_EQ(ToCrLf(L""), L"");
}

TEST(WorkerText, StatusLine) {
  // Without a second argument the ending is three dots; the next line replaces them.
  EXPECT_EQ(StatusLine(L"Loading driver"), L"\n\tLoading driver...");
  EXPECT_EQ(StatusLine(L"Driver loaded", L"!"), L"\n\tDriver loaded!");
}

}  // namespace
