#pragma once
// The program's requests to the maker's service over WinINet: the version check, the feedback that
// follows every mode and the debug-log upload after a crash. Each request opens its own session
// (user agent "Ostrivex", the system's proxy setting) and closes every handle before it returns;
// it blocks the calling thread for as long as WinINet takes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/string_table_win.h"
#include "report/online_services.h"

struct DebugLog;

// The parts of an address that a request needs.
struct UrlParts {
  std::wstring host;       // at most 255 characters
  std::wstring path;       // at most 2047 characters, "/" when the address names none
  std::uint16_t port = 80; // the address's own port, 80 when it names none
};

// InternetCrackUrlW over the whole address (escapes decoded). False, `parts` untouched, when the
// address cannot be cracked or its host or path does not fit.
bool SplitUrl(const std::wstring& url, UrlParts& parts);

// GET of the address and one read of at most `max_size` bytes; true with the text after the "$"
// only when the reply counts as an answer (ReadVersionReply). False with an empty text otherwise.
bool FetchText(const std::wstring& url, std::size_t max_size, std::string& text);

// POST of a form-encoded body; true when the request was sent. The reply is not read.
bool PostForm(const std::wstring& url, const std::string& body);

// POST of the file at `path` with the e-mail text as a multipart form; true when the request was
// sent. False, sending nothing, when the file cannot be read or is empty.
bool UploadFile(const std::wstring& url, const std::wstring& path, const std::wstring& email);

// Fetches the published version from the service at `service_url` and compares it with `version`
// exactly; when they differ asks the user (text 319) whether to get the new one and, on Yes, opens
// the product's page (text 333). False only then: the caller ends the run. No answer from the
// service logs "Getting current build number FAILED" and returns true.
bool CheckVersion(const std::wstring& service_url, const std::wstring& version, const TextLookup& texts,
                  DebugLog& log);

// Posts the report at `report_path` with the facts in `fields` (its text is replaced by the
// report's; an unreadable report goes with an empty text). The result is for the log only.
bool SendFeedback(const std::wstring& service_url, const std::wstring& report_path, FeedbackFields fields,
                  DebugLog& log);
