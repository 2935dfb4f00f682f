#pragma once
// What the program sends to the maker's service and how it reads the one reply it looks at: the
// form encoding of the feedback, the multipart body of the debug-log upload and the version reply.
// Nothing here touches the network (online_services_win.h does).
#include <cstddef>
#include <string>
#include <string_view>

// The three endpoints, each appended to the service's base address ("http://host[:port]").
inline constexpr const wchar_t* kVersionPath = L"/Ostrivex/version.txt";
inline constexpr const wchar_t* kFeedbackPath = L"/Ostrivex/AutoFeedback.php";
inline constexpr const wchar_t* kUploadPath = L"/Ostrivex/upload.php";

// base + path, with one "/" between them whether or not the base ends in one.
std::wstring ServiceEndpoint(std::wstring_view base, std::wstring_view path);

// The value with é è ê ë folded to "e", à to "a", î ï to "i", û ü to "u" and ô to "o"; an ASCII
// capital is looked at in lower case but kept as it is when it folds to nothing ("E" stays "E");
// accented capitals are not folded ("É" stays "É").
std::wstring FoldAccents(std::wstring_view value);

// key + the folded value, form-encoded: ASCII letters, digits and ~ ! * ( ) ' as they are, any
// other character up to 255 as "%" and two lower-case hex digits ("a b" -> "a%20b", "-" -> "%2d",
// "É" -> "%c9"), and a character above 255 as its decimal character reference, itself encoded
// ("Ж" -> "%26%231046%3b", what a browser sends for a character outside the page's set). A
// UTF-16 surrogate pair is one character; a lone surrogate is sent as U+FFFD. Only ASCII comes out.
std::wstring FormField(std::wstring_view key, std::wstring_view value);

// The facts that go with a feedback report, in the order they are sent.
struct FeedbackFields {
  std::wstring text;       // the whole report
  std::wstring os;         // "Windows Seven", "NONE" ...
  std::wstring bits;       // "64 bits" or "32 bits"
  std::wstring language;   // "English"
  std::wstring version;    // "8.5.1"
  std::wstring infection;  // the detected family names joined with "|"
  std::wstring important;  // the findings' importance summary
};

// The form body "text=...&OS=...&BITS=...&LANG=...&VER=...&INFECTION=...&IMPORTANT=...".
std::string PostFeedback(const FeedbackFields& fields);

// The upload's request header, without line end.
inline constexpr const wchar_t* kUploadContentType =
    L"Content-Type: multipart/form-data; boundary=---------------------------7d82751e2bc0858";

// The multipart body of a debug-log upload: the part "uploadedfile" (filename = the full path,
// text/plain) holding the file's bytes as they are, then the part "email" (empty when the text is).
// Its size is 140 + path length + file size + 172 + e-mail length. The path and the e-mail go one
// byte per character: a character up to 255 as that byte, any other as "?".
std::string UploadBody(std::wstring_view path, std::string_view file_bytes, std::wstring_view email);

// The version reply as received by one read into a buffer of `capacity` bytes: an answer only when
// it is not empty, starts with "$" and did not fill the buffer (a longer reply was cut, so it is no
// answer either). Then `version` is what follows the "$"; otherwise it is left untouched and the
// result is false.
bool ReadVersionReply(std::string_view received, std::size_t capacity, std::string& version);
