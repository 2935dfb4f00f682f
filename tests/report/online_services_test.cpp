// What the program sends to the maker's service, byte for byte, and which version replies count.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "report/online_services.h"
#include "report/service_address.h"

// Declared outside the unnamed namespace, where the names would refer to other, internal objects
// and fail to link. The sizes are separate symbols because sizeof cannot be taken of an array of
// unknown bound.
extern const unsigned char kUploadBodyEmail[];
extern const unsigned kUploadBodyEmail_size;
extern const unsigned char kUploadBodyNoEmail[];
extern const unsigned kUploadBodyNoEmail_size;

namespace {

struct FoldCase {
  const wchar_t* value;
  const wchar_t* folded;
};

TEST(FoldAccents, FoldsOnlyTheListedSmallLetters) {
  const FoldCase cases[] = {
      {L"", L""},
      {L"\u00e9\u00e8\u00ea\u00eb", L"eeee"},
      {L"\u00e0 \u00ee\u00ef \u00fb\u00fc \u00f4", L"a ii uu o"},
      // Capitals are kept as they are, plain and accented alike.
      {L"ABC \u00c9\u00c8\u00c0", L"ABC \u00c9\u00c8\u00c0"},
      // Other accented letters are not in the table.
      {L"\u00e2\u00e7\u00f6\u00f1", L"\u00e2\u00e7\u00f6\u00f1"},
      {L"caf\u00e9 cr\u00e8me", L"cafe creme"},
  };
  for (const FoldCase& c : cases) EXPECT_EQ(FoldAccents(c.value), c.folded);
}

struct FieldCase {
  const char* name;
  const wchar_t* value;
  const wchar_t* sent;
};

// Folding comes before encoding. What remains up to U+00FF becomes one %xx in lower-case hex;
// anything above becomes a decimal character reference whose marks are themselves escaped: U+0416
// is 1046, so "&#1046;" is sent as %26%231046%3b. A surrogate pair is joined first (d83d de00
// gives 128512), and a lone half is sent as 65533, U+FFFD. The literal in that last row is split
// because the "b" would otherwise be read as another hex digit of \xd800.
TEST(FormField, EncodesEachCharacterAsTheServiceDecodesIt) {
  const FieldCase cases[] = {
      {"letters, digits and the marks kept", L"aZ09~!*()'", L"aZ09~!*()'"},
      {"space, not plus", L"a b", L"a%20b"},
      {"hyphen, underscore, full stop", L"-_.", L"%2d%5f%2e"},
      {"reserved characters", L"&=+%/", L"%26%3d%2b%25%2f"},
      {"line ends", L"\r\n", L"%0d%0a"},
      {"small e acute folded", L"\u00e9", L"e"},
      {"capital E acute in lower-case hex", L"\u00c9", L"%c9"},
      {"the last single byte", L"\u00ff", L"%ff"},
      {"a Cyrillic letter as its character reference", L"\u0416", L"%26%231046%3b"},
      {"a Greek word", L"\u03b1\u03b2", L"%26%23945%3b%26%23946%3b"},
      {"a CJK character", L"\u4e2d", L"%26%2320013%3b"},
      {"a surrogate pair is one character", L"\xd83d\xde00", L"%26%23128512%3b"},
      {"a lone surrogate", L"a\xd800" L"b", L"a%26%2365533%3bb"},
  };
  // The "k=" is expected back unescaped: only the value is encoded, not the name or its equals
  // sign.
  for (const FieldCase& c : cases) EXPECT_EQ(FormField(L"k=", c.value), std::wstring(L"k=") + c.sent) << c.name;
}

TEST(PostFeedback, SendsTheSevenFieldsInOrderAsAscii) {
  FeedbackFields fields;
  fields.text = L"Line 1\r\nOX caf\u00e9 \u0416";
  fields.os = L"Windows Seven";
  fields.bits = L"64 bits";
  fields.language = L"English";
  fields.version = L"8.5.1";
  fields.infection = L"Fake.AV|Ransom.Lock";
  fields.important = L"";
  EXPECT_EQ(PostFeedback(fields),
            "text=Line%201%0d%0aOX%20cafe%20%26%231046%3b&OS=Windows%20Seven&BITS=64%20bits&LANG=English"
            "&VER=8%2e5%2e1&INFECTION=Fake%2eAV%7cRansom%2eLock&IMPORTANT=");
  // Fields left empty still send their names, so the body has the same seven keys whatever is
  // known.
  EXPECT_EQ(PostFeedback(FeedbackFields{}), "text=&OS=&BITS=&LANG=&VER=&INFECTION=&IMPORTANT=");
}

// The golden bodies were written from the layout by hand (a few lines of Python), not by this code.
const wchar_t* kGoldenPath = L"C:\\users\\Tester\\Desktop\\OX_Quarantine\\debug.log";
// An array rather than a pointer, so that sizeof counts past the NUL inside the log; a string
// built from a plain pointer would end there.
constexpr char kGoldenLogBytes[] =
    "\xef\xbb\xbf[00:00:0012]\t***** Global Init *****\n[00:00:0015]\tHas crashed before : Yes\n\x00\xff\r\n";
// The 1 taken off is the literal's own terminator, which is not part of the log.
const std::string kGoldenLog(kGoldenLogBytes, sizeof kGoldenLogBytes - 1);

TEST(UploadBody, MatchesTheGoldenBodiesByteForByte) {
  struct {
    const wchar_t* email;
    std::string golden;
  } cases[] = {
      {L"someone@example.org", std::string(reinterpret_cast<const char*>(kUploadBodyEmail), kUploadBodyEmail_size)},
      {L"", std::string(reinterpret_cast<const char*>(kUploadBodyNoEmail), kUploadBodyNoEmail_size)},
  };
  for (const auto& c : cases) {
    std::string body = UploadBody(kGoldenPath, kGoldenLog, c.email);
    EXPECT_EQ(body, c.golden);
    const std::size_t email_size = std::wstring(c.email).size();
    // The fixed text around the path, log and e-mail comes to 140 + 172 = 312 bytes. Path and
    // e-mail are counted in characters, so the sum holds only while each of them is written as one
    // byte.
    EXPECT_EQ(body.size(), 140 + std::wstring(kGoldenPath).size() + kGoldenLog.size() + 172 + email_size);
  }
  std::string no_email = UploadBody(kGoldenPath, kGoldenLog, L"");
  EXPECT_NE(no_email.find("name=\"email\"\r\nContent-Type: text/plain\r\n\r\n\r\n"), std::string::npos)
      << "an empty e-mail still has its part";
}

// Characters up to U+00FF keep their single byte and others become one "?", so the length can be
// known from the character counts: 140 + 23 + 1 + 172 + 15 = 351 here.
TEST(UploadBody, CharactersWithoutAByteKeepTheLength) {
  const std::wstring path = L"C:\\Users\\\u0418\u0432\u0430\u043d\\debug.log";
  const std::wstring email = L"\u00e9l\u00e8ve@\u4e2d.example";
  std::string body = UploadBody(path, "x", email);
  EXPECT_EQ(body.size(), 140 + path.size() + 1 + 172 + email.size());
  EXPECT_NE(body.find("filename=\"C:\\Users\\????\\debug.log\""), std::string::npos);
  EXPECT_NE(body.find("\r\n\r\n\xe9l\xe8ve@?.example\r\n"), std::string::npos);
}

// The limit counts the dollar and must leave one byte of the buffer free: "$" with 62 digits is 63
// bytes and passes, one digit more makes 64 and is refused.
TEST(ReadVersionReply, AnAnswerOnlyWhenItStartsWithDollarAndFitsTheBuffer) {
  struct Case {
    const char* name;
    std::string received;
    bool answer;
    // Null where no text is compared, or where the expected version is simply the received bytes
    // after the dollar; a C string could not hold the row with a NUL inside.
    const char* version;
  } cases[] = {
      {"the published version", "$8.5.1", true, "8.5.1"},
      {"a line end is kept", "$8.5.1\n", true, "8.5.1\n"},
      {"only the dollar", "$", true, ""},
      {"nothing received", "", false, nullptr},
      {"an error page", "<html>404 Not Found</html>", false, nullptr},
      {"a dollar later on", " $8.5.1", false, nullptr},
      {"63 bytes fit", "$" + std::string(62, '9'), true, nullptr},
      {"64 bytes fill the buffer", "$" + std::string(63, '9'), false, nullptr},
      {"a NUL after the dollar is kept", std::string("$8\0" "1", 4), true, nullptr},
  };
  for (const Case& c : cases) {
    // A marker value, to show that a refused reply leaves the caller's string alone.
    std::string version = "untouched";
    EXPECT_EQ(ReadVersionReply(c.received, 64, version), c.answer) << c.name;
    if (!c.answer) {
      EXPECT_EQ(version, "untouched") << c.name;
    } else {
      EXPECT_EQ(version, c.version ? std::string(c.version) : c.received.substr(1)) << c.name;
    }
  }
}

TEST(ServiceEndpoint, JoinsBaseAndPathWithOneSlash) {
  EXPECT_EQ(ServiceEndpoint(L"http://127.0.0.1:8080", kVersionPath), L"http://127.0.0.1:8080/Ostrivex/version.txt");
  EXPECT_EQ(ServiceEndpoint(L"http://h/", kUploadPath), L"http://h/Ostrivex/upload.php");
  EXPECT_EQ(ServiceEndpoint(L"http://h/base//", kFeedbackPath), L"http://h/base/Ostrivex/AutoFeedback.php");
}

// The host of an "http://" address: what follows the scheme up to the port, the path or the end.
std::wstring HostOf(const std::wstring& url) {
  const std::wstring scheme = L"http://";
  if (url.compare(0, scheme.size(), scheme) != 0) return L"";
  std::wstring rest = url.substr(scheme.size());
  if (!rest.empty() && rest.front() == L'[') return rest.substr(0, rest.find(L']') + 1);
  return rest.substr(0, rest.find_first_of(L":/"));
}

TEST(ServiceAddress, TheDefaultBuildTalksToThisMachineOnly) {
  const std::wstring host = HostOf(DefaultServiceUrl());
  // rfind from position 0 tests only the start of the host. An address with another scheme gives
  // an empty host and so fails as well.
  const bool loopback = host == L"localhost" || host == L"[::1]" || host.rfind(L"127.", 0) == 0;
  EXPECT_TRUE(loopback) << "the default service address must be a loopback one";
}

}  // namespace
