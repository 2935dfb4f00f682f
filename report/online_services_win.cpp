/*
 * Makes blocking WinINet requests and boils each outcome down to a bool. OpenRequest cuts the
 * address up with SplitUrl and opens session, connection and request in turn; FetchText and Post
 * then send on that request, and the local Request closes the handles on the way out. CheckVersion
 * builds on FetchText, SendFeedback on PostForm, and both take their addresses from
 * ServiceEndpoint. Nothing is kept between calls. Mind the result of CheckVersion: a failed fetch
 * gives true there, while in the other calls a failure gives false.
 */
#include "report/online_services_win.h"

#include <windows.h>
#include <wininet.h>

#include "platform/debug_log.h"
#include "platform/handles_win.h"
#include "platform/open_link_win.h"
#include "platform/text_file_win.h"

namespace {

// WinINet signals a failed open with null, so null is the empty value, and its handles need
// InternetCloseHandle, not CloseHandle.
struct InternetHandleTraits {
  using Value = HINTERNET;
  static Value empty() { return nullptr; }
  static bool valid(Value value) { return value != nullptr; }
  static void close(Value value) { InternetCloseHandle(value); }
};
using InternetHandle = UniqueHandle<InternetHandleTraits>;

constexpr const wchar_t* kUserAgent = L"Ostrivex";
constexpr std::size_t kVersionReplyMax = 64;

// The three handles of one request, closed in the reverse order of their opening.
struct Request {
  // Members are destroyed from last to first, so this order of declaration is what closes the
  // request before its connection and the session last.
  InternetHandle session;
  InternetHandle connection;
  InternetHandle request;
};

// Opens the session, the connection to the address's host and port and the request for its path.
bool OpenRequest(const std::wstring& url, const wchar_t* verb, const wchar_t* http_version, const wchar_t** accept,
                 DWORD flags, Request& out) {
  UrlParts parts;
  if (!SplitUrl(url, parts)) return false;
  out.session.reset(InternetOpenW(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!out.session) return false;
  out.connection.reset(InternetConnectW(out.session.get(), parts.host.c_str(), parts.port, nullptr, nullptr,
                                        INTERNET_SERVICE_HTTP, 0, 0));
  // A failure here leaves the session in out; the caller's Request closes it when it goes out of
  // scope.
  if (!out.connection) return false;
  out.request.reset(HttpOpenRequestW(out.connection.get(), verb, parts.path.c_str(), http_version, nullptr, accept,
                                     flags, 0));
  return static_cast<bool>(out.request);
}

// A POST with one header and a body; true when it was sent.
bool Post(const std::wstring& url, const wchar_t* header, std::string body) {
  // The length is passed as a DWORD, and a larger size would be cut by the cast below.
  if (body.size() > MAXDWORD) return false;
  // HttpOpenRequestW finds the end of this list by its null entry.
  const wchar_t* accept[] = {L"*/*", nullptr};
  Request request;
  if (!OpenRequest(url, L"POST", nullptr, accept, 0, request)) return false;
  // A header length of -1 makes WinINet measure the zero-terminated header itself.
  return HttpSendRequestW(request.request.get(), header, static_cast<DWORD>(-1), body.data(),
                          static_cast<DWORD>(body.size())) != FALSE;
}

std::wstring WidenBytes(const std::string& bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  // The step through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, where a signed
  // char would give 0xFFE9.
  for (char c : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return text;
}

}  // namespace

bool SplitUrl(const std::wstring& url, UrlParts& parts) {
  // Sizes as the address parts are kept elsewhere: the scheme and credentials are read but unused.
  wchar_t scheme[128] = {};
  wchar_t host[256] = {};
  wchar_t user[128] = {};
  wchar_t password[128] = {};
  wchar_t path[2048] = {};
  URL_COMPONENTSW components = {};
  components.dwStructSize = sizeof(components);
  components.lpszScheme = scheme;
  components.dwSchemeLength = 128;
  components.lpszHostName = host;
  components.dwHostNameLength = 256;
  components.lpszUserName = user;
  components.dwUserNameLength = 128;
  components.lpszPassword = password;
  components.dwPasswordLength = 128;
  components.lpszUrlPath = path;
  components.dwUrlPathLength = 2048;
  // A part too long for its buffer makes the call fail, so no shortened host or path gets through.
  if (!InternetCrackUrlW(url.c_str(), 0, ICU_ESCAPE | ICU_DECODE, &components)) return false;
  if (host[0] == L'\0') return false;
  UrlParts cracked;
  cracked.host = host;
  cracked.path = path[0] != L'\0' ? std::wstring(path) : std::wstring(L"/");
  cracked.port = components.nPort != 0 ? components.nPort : INTERNET_DEFAULT_HTTP_PORT;
  // Assigned only after the last check, which is why a failure leaves the caller's parts alone.
  parts = cracked;
  return true;
}

bool FetchText(const std::wstring& url, std::size_t max_size, std::string& text) {
  text.clear();
  try {
    if (max_size == 0 || max_size > MAXDWORD) return false;
    Request request;
    if (!OpenRequest(url, L"GET", L"HTTP/1.1", nullptr, INTERNET_FLAG_NO_CACHE_WRITE, request)) return false;
    if (!HttpSendRequestW(request.request.get(), nullptr, 0, nullptr, 0)) return false;
    std::string buffer(max_size, '\0');
    DWORD received = 0;
    if (!InternetReadFile(request.request.get(), buffer.data(), static_cast<DWORD>(max_size), &received)) return false;
    // Only what was received counts; the rest of the buffer is never looked at.
    std::string version;
    // The length is checked before the view is used, so ReadVersionReply is not handed bytes past
    // the buffer.
    if (received > max_size || !ReadVersionReply(std::string_view(buffer.data(), received), max_size, version)) {
      return false;
    }
    text = version;
    return true;
  } catch (...) {
    text.clear();
    return false;
  }
}

bool PostForm(const std::wstring& url, const std::string& body) {
  try {
    return Post(url, L"Content-Type: application/x-www-form-urlencoded", body);
  } catch (...) {
    return false;
  }
}

bool UploadFile(const std::wstring& url, const std::wstring& path, const std::wstring& email) {
  try {
    std::string bytes;
    if (!ReadWholeFile(path, bytes) || bytes.empty()) return false;
    return Post(url, kUploadContentType, UploadBody(path, bytes, email));
  } catch (...) {
    return false;
  }
}

bool CheckVersion(const std::wstring& service_url, const std::wstring& version, const TextLookup& texts,
                  DebugLog& log) {
  log.Write(L"Getting current build number");
  std::string reply;
  if (!FetchText(ServiceEndpoint(service_url, kVersionPath), kVersionReplyMax, reply)) {
    log.Write(L"Getting current build number FAILED");
    return true;
  }
  const std::wstring published = WidenBytes(reply);
  log.Write(L"Current build number : %s", published.c_str());
  // Any difference asks, a newer local copy or a trailing line end too: only the published text is
  // known to be right.
  if (published == version) return true;
  const std::wstring question = LookupText(texts, kTextVersionOutdated);
  // MessageBoxW returns 0 when it fails, and that counts as No: the run goes on.
  if (MessageBoxW(nullptr, question.c_str(), L"", MB_ICONWARNING | MB_YESNO) != IDYES) return true;
  OpenLink(LookupText(texts, kTextProductPage));
  return false;
}

bool SendFeedback(const std::wstring& service_url, const std::wstring& report_path, FeedbackFields fields,
                  DebugLog& log) {
  log.Write(L"Send report : %s", report_path.c_str());
  try {
    // fields is a copy, so the caller's own text stays as it was.
    fields.text = ReadUtf8TextFile(report_path);
    return PostForm(ServiceEndpoint(service_url, kFeedbackPath), PostFeedback(fields));
  } catch (...) {
    return false;
  }
}
